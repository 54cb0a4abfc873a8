// Link transaction time: the real HostLink over the real termios line against
// carousel-sim pacing its replies like a 9600 8E1 line, beside the time the
// line itself needs and beside what a read that always waits 55 ms would cost.
// With --windows, the same over the Windows program's COM line under wine,
// wine's COM1 pointed at the simulator's pseudo-terminal.
//
// Prints figures and asserts nothing.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/link_bench_core.h"
#include "serial/tty/termios_device_posix.h"
#include "tests/e2e_harness.h"
#include "tests/wine_com_port.h"

namespace {

constexpr int kPort = 1;

struct Options {
  int count = 200;
  int scanMs = 3;
  int silentCount = 20;
  bool windows = false;
  std::string exe = CAROUSEL_SOURCE_DIR "/build-windows/bench_link.exe";
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--count") == 0 && hasValue) {
      options.count = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--scan-ms") == 0 && hasValue) {
      options.scanMs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--silent-count") == 0 && hasValue) {
      options.silentCount = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--windows") == 0) {
      options.windows = true;
      if (hasValue && argv[i + 1][0] != '-') options.exe = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_link [--count N] [--scan-ms MS] [--silent-count N] [--windows [BENCH_LINK_EXE]]\n");
      return false;
    }
  }
  return options.count > 0 && options.scanMs >= 0 && options.silentCount > 0;
}

std::map<std::string, int> Sent(const e2e::Simulator& sim, std::size_t expected) {
  // Every attempt is one request in the trace: wait until all are there.
  e2e::WaitUntil([&] { return sim.Requests().size() >= expected; }, std::chrono::seconds(5));
  std::map<std::string, int> sent;
  for (const std::string& request : sim.Requests()) ++sent[request];
  return sent;
}

int BenchNoAnswer(const Options& options) {
  e2e::ScratchDir dir;
  e2e::Simulator sim(dir, {"--silent"});
  if (!sim.Started()) {
    std::fprintf(stderr, "carousel-sim --silent did not start:\n%s", sim.Log().c_str());
    return 1;
  }
  setenv("CAROUSEL_COM2", sim.Link().c_str(), 1);
  serial::TermiosDevice device;
  int status = 0;
  const auto times = bench::TimeNoAnswer(device, 2, options.silentCount, status);
  if (!times) {
    std::fprintf(stderr, "OpenLink failed: %d\n", status);
    return 1;
  }
  std::printf("\nNo answer (carousel-sim --silent, RD DM6), %d transactions each; four %d ms reads = %d ms\n",
              options.silentCount, 55, 220);
  bench::PrintNoAnswer(*times);
  return 0;
}

/// The Windows build's bench_link under wine, its COM1 on `device`: the
/// times it printed, empty when it did not run.
std::string RunUnderWine(const Options& options, const std::string& device) {
  const char* own = std::getenv("WINEPREFIX");
  const std::string prefix = own != nullptr ? own : CAROUSEL_SOURCE_DIR "/build-windows/wineprefix";
  const std::string environment = "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + e2e::Quote(prefix) + " ";
  const e2e::WineComPort com1(prefix, device);
  if (!com1.Mapped()) {
    std::fprintf(stderr, "wine's COM1 could not be pointed at %s\n", device.c_str());
    return {};
  }
  std::string output;
  if (FILE* run = popen((environment + "wine " + e2e::Quote(options.exe) + " --count " + std::to_string(options.count)).c_str(),
                        "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, run)) > 0) output.append(buffer, n);
    pclose(run);
  }
  return output;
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
  const std::size_t expected = 1 + bench::kLinkCommands.size() * static_cast<std::size_t>(options.count);

  if (options.windows) {
    char pty[PATH_MAX];
    if (realpath(sim.Link().c_str(), pty) == nullptr) return 1;
    const bench::LinkTimes times = bench::ParseTimes(RunUnderWine(options, pty));
    if (times.empty()) {
      std::fprintf(stderr, "%s under wine gave no times\n", options.exe.c_str());
      return 1;
    }
    std::printf("Link transactions of the Windows program under wine (COM1 on the simulator's pseudo-terminal):\n"
                "%d each, carousel-sim at 9600 baud, 11 bits a byte, scan %d ms\n",
                options.count, options.scanMs);
    bench::PrintTimes(times, options.count, options.scanMs, Sent(sim, expected));
    return 0;
  }

  setenv("CAROUSEL_COM1", sim.Link().c_str(), 1);
  serial::TermiosDevice device;
  int status = 0;
  const auto times = bench::TimeTransactions(device, kPort, options.count, status);
  if (!times) {
    std::fprintf(stderr, "OpenLink failed: %d\n", status);
    return 1;
  }
  std::printf("Link transactions: %d each, carousel-sim at 9600 baud, 11 bits a byte, scan %d ms\n", options.count,
              options.scanMs);
  bench::PrintTimes(*times, options.count, options.scanMs, Sent(sim, expected));
  return BenchNoAnswer(options);
}
