// The service record's readers on large inputs, as the program runs them:
// --history over a folder of 1,000 logs (its time), and --log and --verify
// of one 300 MB log (their time and peak memory). The logs are written by
// the real writer on a hand-moved clock. Figures only; nothing passes or fails.
//
//   bench_service_record [--logs N] [--megabytes M] [--before PROGRAM]
//
// --before runs the same --log with another build (an older one) for comparison.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "servicelog/service_log.h"

namespace {

struct Measured {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

/// Runs a program with its output thrown away; its time and peak memory.
Measured RunMeasured(std::vector<std::string> args, const std::string& logFolder) {
  std::fflush(stdout);  // or the child writes what is still buffered once more
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CAROUSEL_LOG_DIR", logFolder.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Measured m;
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peakKiB = usage.ru_maxrss;
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return m;
}

/// One session as a technician runs it: start-up, a dozen commands, a turn
/// test, the live readings between; `extraRequests` more at the menu.
std::string WriteSession(const std::string& folder, int index, uint16_t serial, double turnSeconds,
                         long extraRequests) {
  double now = 0;
  servicelog::LogSettings settings;
  settings.folder = folder;
  settings.version = "bench";
  const std::time_t start = 1'797'000'000 + static_cast<std::time_t>(index) * 86'400;
  settings.start = servicelog::ToLocalTime(start);
  settings.start.stamp += "-" + std::to_string(index);
  settings.user = "tech";
  settings.host = "bench";
  settings.ticket = "T-" + std::to_string(index);
  settings.sizeLimit = UINT64_MAX;  // every request written: the largest log there can be
  settings.seconds = [&now] { return now; };
  servicelog::ServiceLog log(std::move(settings));
  auto request = [&](const char* r, const char* reply) {
    now += 0.02;
    log.TransactionDone(hostlink::Transaction{r, reply, 1, 12, {}});
  };
  log.NoticeAnswered(true);
  log.PortChosen(1, "/dev/ttyS0");
  log.OperatorNamed("Max Muster");
  log.ComportOpened(0);
  request("CR", "CC");
  log.LinkResult(true);
  for (const char* word : {"Levels ", "CarPos ", "S-Nbr  ", "zOfs   ", "dzPlc  ", "zPth   ", "zXfer  ", "dzXfer "}) {
    request("RD DM1915", "21");
    request("RD DM1915", "21");
    log.ConfigurationWord(word, std::string(word) == "S-Nbr  " ? serial : 21);
  }
  for (int i = 0; i < 20; ++i) request("RD 1915", "1");
  log.MenuShown();
  for (int command = 0; command < 12; ++command) {
    log.ReadingsShown(static_cast<uint16_t>(2000 + command), 0, 0);
    log.MenuKey("F", "Higher x-Fer.Position");
    for (int i = 0; i < 10; ++i) request("RD T13", "1");
    log.LiftTargetSent(2120);
    log.LiftReported(true);
    log.CommandDone();
  }
  log.MenuKey("N", "Turn Test");
  for (int cycle = 0; cycle < 20; ++cycle) {
    for (int i = 0; i < 6; ++i) request("RD T14", "1");
    now += turnSeconds;
    log.TestCycleBegun(carousel::TestKind::Turn);
  }
  log.TestEnded(carousel::TestKind::Turn, false);
  log.CommandDone();
  for (long i = 0; i < extraRequests; ++i) request("RD DM6", "2120");
  log.MenuKey("Esc", "Quit");
  log.ExitSteps();
  request("RS 7000", "OK");
  request("CQ", "CF");
  log.End(false, false, 0);
  return log.Path();
}

}  // namespace

int main(int argc, char** argv) {
  long logs = 1000, megabytes = 300;
  std::string before;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--logs") logs = std::atol(argv[i + 1]);
    else if (name == "--megabytes") megabytes = std::atol(argv[i + 1]);
    else if (name == "--before") before = argv[i + 1];
  }
  const std::string program = CAROUSEL_SERVICE_BIN;
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("bench-service-record-" + std::to_string(getpid()));
  const std::string history = (scratch / "history").string(), big = (scratch / "big").string();

  // --history over many logs.
  std::uintmax_t bytes = 0;
  for (long i = 0; i < logs; ++i) {
    const std::string path = WriteSession(history, static_cast<int>(i), i % 10 == 0 ? 815 : 4711, 1.0 + 0.001 * static_cast<double>(i), 0);
    bytes += std::filesystem::file_size(path);
  }
  std::printf("--history: %ld logs, %.1f MB in all\n", logs, static_cast<double>(bytes) / 1e6);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {program, "--history", "4711"}, {program, "--history"}, {program, "--history", "4711", "--format", "json"}}) {
    const Measured m = RunMeasured(args, history);
    std::printf("  %-40s %6.3f s, peak %6.1f MiB, status %d\n",
                (args.size() > 2 ? "--history " + args[2] + (args.size() > 3 ? " --format json" : "") : "--history").c_str(),
                m.seconds, static_cast<double>(m.peakKiB) / 1024.0, m.status);
  }

  // --log and --verify of one large log.
  const long extra = megabytes * 1'000'000 / 156;  // a request line with its chain is about 156 bytes
  const std::string path = WriteSession(big, 0, 4711, 1.0, extra);
  std::printf("--log of one log of %.1f MB\n", static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  for (const char* option : {"--log", "--verify"}) {
    const Measured m = RunMeasured({program, option, path}, big);
    std::printf("  %-40s %6.3f s, peak %6.1f MiB, status %d\n", option, m.seconds, static_cast<double>(m.peakKiB) / 1024.0, m.status);
  }
  if (!before.empty()) {
    const Measured m = RunMeasured({before, "--log", path}, big);
    std::printf("  %-40s %6.3f s, peak %6.1f MiB, status %d\n", ("--log, by " + before).c_str(), m.seconds,
                static_cast<double>(m.peakKiB) / 1024.0, m.status);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
