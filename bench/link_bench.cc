// Link transaction time: the real HostLink over the real termios line against
// carousel-sim pacing its replies like a 9600 8E1 line, beside the time the
// line itself needs and beside what a read that always waits 55 ms would cost.
//
// Prints figures and asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/timing_summary.h"
#include "console/fake_console.h"
#include "console/manual_clock_test_support.h"
#include "link/host_link.h"
#include "serial/port_table.h"
#include "serial/termios_device.h"
#include "tests/e2e_harness.h"

namespace {

constexpr int kPort = 1;
constexpr double kBaud = 9600;
constexpr double kBitsPerByte = 11;  // start, 8 data, even parity, stop

struct Options {
  int count = 200;
  int scanMs = 3;
  int silentCount = 20;
};

/// The requests a technician's session is made of, one of each kind.
const char* const kCommands[] = {"CR", "RD 1915", "RD T13", "RD DM6", "WR DM6 100"};

double LineMs(std::size_t bytes) { return static_cast<double>(bytes) * kBitsPerByte * 1000.0 / kBaud; }

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--count") == 0 && hasValue) {
      options.count = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--scan-ms") == 0 && hasValue) {
      options.scanMs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--silent-count") == 0 && hasValue) {
      options.silentCount = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_link [--count N] [--scan-ms MS] [--silent-count N]\n");
      return false;
    }
  }
  return options.count > 0 && options.scanMs >= 0 && options.silentCount > 0;
}

struct CommandResult {
  std::vector<double> ms;
  std::string reply;  // the last valid reply, for its length on the line
  int failed = 0;     // empty or error replies after all attempts
};

/// Times transactions that get no answer at all, against carousel-sim --silent:
/// back to back (each pays the drain its predecessor left owed) and alone
/// (after a pause longer than any drain).
int BenchNoAnswer(const Options& options) {
  e2e::ScratchDir dir;
  e2e::Simulator sim(dir, {"--silent"});
  if (!sim.Started()) {
    std::fprintf(stderr, "carousel-sim --silent did not start:\n%s", sim.Log().c_str());
    return 1;
  }
  setenv("CAROUSEL_COM2", sim.Link().c_str(), 1);
  console::ManualClock clock;
  console::FakeConsole screen{clock};
  console::Keyboard keyboard{screen, clock};
  serial::TermiosDevice device;
  serial::PortTable ports{device, screen};
  hostlink::HostLink link{ports, keyboard};
  constexpr int kSilentPort = 2;
  if (const int status = link.OpenLink(kSilentPort); status != 0) {
    std::fprintf(stderr, "OpenLink failed: %d\n", status);
    return 1;
  }
  const auto timeOne = [&] {
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = link.SendCommand(kSilentPort, "RD DM6");
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!reply.empty()) std::fprintf(stderr, "unexpected reply from a silent controller: %s\n", reply.c_str());
    return took.count();
  };
  std::vector<double> backToBack, alone;
  for (int i = 0; i < options.silentCount; ++i) backToBack.push_back(timeOne());
  for (int i = 0; i < options.silentCount; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    alone.push_back(timeOne());
  }
  const double reads = hostlink::kAttempts * hostlink::kReadTimeoutMs;
  std::printf("\nNo answer (carousel-sim --silent, RD DM6), %d transactions each; four %d ms reads = %.0f ms\n",
              options.silentCount, hostlink::kReadTimeoutMs, reads);
  std::printf("%-12s %7s %7s %7s %7s %8s\n", "", "mean", "median", "p95", "max", "mean/220");
  for (const auto& [name, ms] : {std::pair<const char*, const std::vector<double>&>{"back to back", backToBack},
                                 std::pair<const char*, const std::vector<double>&>{"alone", alone}}) {
    const bench::TimingSummary t = bench::Summarize(ms);
    std::printf("%-12s %7.2f %7.2f %7.2f %7.2f %7.2fx\n", name, t.mean, t.median, t.p95, t.max, t.mean / reads);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;

  e2e::ScratchDir dir;
  e2e::Simulator sim(dir, {"--scan-ms", std::to_string(options.scanMs)});
  if (!sim.Started()) {
    std::fprintf(stderr, "carousel-sim did not start:\n%s", sim.Log().c_str());
    return 1;
  }
  setenv("CAROUSEL_COM1", sim.Link().c_str(), 1);

  // The link needs a console only for an open failure's message and a clock
  // only for waits it does not make here.
  console::ManualClock clock;
  console::FakeConsole screen{clock};
  console::Keyboard keyboard{screen, clock};
  serial::TermiosDevice device;
  serial::PortTable ports{device};
  hostlink::HostLink link{ports, keyboard};
  if (const int status = link.OpenLink(kPort); status != 0) {
    std::fprintf(stderr, "OpenLink failed: %d\n", status);
    return 1;
  }
  // A first exchange settles the line before anything is timed.
  link.CommRequest();
  const std::size_t warmUp = 1;

  std::map<std::string, CommandResult> results;
  for (const char* command : kCommands) {
    CommandResult& result = results[command];
    for (int i = 0; i < options.count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const std::string reply = link.SendCommand(command);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      result.ms.push_back(took.count());
      if (reply.empty() || reply[0] == 'E') ++result.failed;
      else result.reply = reply;
    }
  }

  // Every attempt is one request in the simulator's trace: more requests than
  // transactions means repeated attempts.
  const std::size_t expected = warmUp + std::size(kCommands) * static_cast<std::size_t>(options.count);
  e2e::WaitUntil([&] { return sim.Requests().size() >= expected; }, std::chrono::seconds(5));
  std::map<std::string, int> sent;
  for (const std::string& request : sim.Requests()) ++sent[request];

  std::printf("Link transactions: %d each, carousel-sim at 9600 baud, 11 bits a byte, scan %d ms\n", options.count,
              options.scanMs);
  std::printf("%-11s %7s %7s %7s %7s %7s %7s %7s %8s %7s %6s\n", "request", "mean", "median", "p95", "max", "limit",
              "mean/l", "p95/l", "fixed-55", "retries", "fails");
  double sumMean = 0, sumLimit = 0, sumFixed = 0;
  for (const char* command : kCommands) {
    const CommandResult& result = results[command];
    const bench::TimingSummary t = bench::Summarize(result.ms);
    const std::size_t requestBytes = std::strlen(command) + 1;     // text and CR
    const std::size_t replyBytes = result.reply.size() + 2;        // text and CR LF
    const double limit = LineMs(requestBytes + replyBytes) + options.scanMs;
    const double fixed = LineMs(requestBytes) + hostlink::kReadTimeoutMs;
    const int retries = sent[command] - options.count - (std::strcmp(command, "CR") == 0 ? 1 : 0);
    std::printf("%-11s %7.2f %7.2f %7.2f %7.2f %7.2f %6.2fx %6.2fx %8.2f %7d %6d\n", command, t.mean, t.median, t.p95,
                t.max, limit, t.mean / limit, t.p95 / limit, fixed, retries, result.failed);
    sumMean += t.mean;
    sumLimit += limit;
    sumFixed += fixed;
  }
  std::printf("%-11s %7.2f %7s %7s %7s %7.2f %6.2fx %7s %8.2f   (one of each)\n", "all", sumMean, "", "", "",
              sumLimit, sumMean / sumLimit, "", sumFixed);
  std::printf("times in ms; limit = (request + CR + reply + CR LF) bytes x 11 bits / 9600 baud + scan;\n"
              "fixed-55 = request line time + 55 ms, the cost of a read that always waits out its time-out\n"
              "(%.1fx the measured mean over one of each)\n",
              sumFixed / sumMean);
  return BenchNoAnswer(options);
}
