// bench_link's Windows half: times the link's transactions on COM1 through
// the Windows serial device and prints them as lines for the Linux half
// (bench_link --windows), which runs this under wine against the simulator.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/link_bench_core.h"
#include "serial/tty/port_windows.h"

int main(int argc, char** argv) {
  int count = 200;
  if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
    count = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: bench_link [--count N]\n");
    return 2;
  }
  if (count <= 0) return 2;
  serial::WindowsDevice device;
  int status = 0;
  const auto times = bench::TimeTransactions(device, 1, count, status);
  if (!times) {
    std::fprintf(stderr, "OpenLink failed: %d\n", status);
    return 1;
  }
  std::fputs(bench::FormatTimes(*times).c_str(), stdout);
  return 0;
}
