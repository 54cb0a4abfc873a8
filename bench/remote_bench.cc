// Link transaction time over a network serial server: the real HostLink
// through ser2net (telnet with the com port option, and raw TCP) and through
// the simulator's own raw TCP, beside the same requests on the pseudo-terminal
// directly. carousel-sim paces its replies like a 9600 8E1 line.
//
// Prints figures and asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/timing_summary.h"
#include "console/fake_console.h"
#include "console/manual_clock_test_support.h"
#include "link/host_link.h"
#include "serial/port_table.h"
#include "serial/routing_device.h"
#include "tests/e2e_harness.h"
#include "tests/ser2net_server.h"

namespace {

constexpr int kPort = 1;

/// The requests a technician's session is made of, one of each kind.
const char* const kCommands[] = {"CR", "RD 1915", "RD T13", "RD DM6", "WR DM6 100"};

struct Route {
  std::string name;
  std::string address;
};

struct Figures {
  std::vector<double> ms;
  int failed = 0;
  std::size_t transactions = 0;
};

/// Runs `count` of each command over the address; empty figures when the link did not open.
Figures Measure(const std::string& address, int count) {
  setenv("CAROUSEL_COM1", address.c_str(), 1);
  console::ManualClock clock;
  console::FakeConsole screen{clock};
  console::Keyboard keyboard{screen, clock};
  serial::RoutingDevice device;
  serial::PortTable ports{device, screen};
  hostlink::HostLink link{ports, keyboard};
  Figures figures;
  if (const int status = link.OpenLink(kPort); status != 0) {
    std::fprintf(stderr, "%s: OpenLink gave %d\n", address.c_str(), status);
    return figures;
  }
  link.CommRequest(kPort);  // settles the line before anything is timed
  for (int i = 0; i < count; ++i) {
    for (const char* command : kCommands) {
      const auto start = std::chrono::steady_clock::now();
      const std::string reply = link.SendCommand(kPort, command);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      figures.ms.push_back(took.count());
      if (reply.empty() || reply[0] == 'E') ++figures.failed;
      ++figures.transactions;
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 40;
  if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
    count = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: bench_remote [--count N]\n");
    return 2;
  }
  if (count <= 0) return 2;

  e2e::ScratchDir dir;
  e2e::Simulator sim(dir, {"--tcp", "0"});
  if (!sim.Started()) {
    std::fprintf(stderr, "carousel-sim did not start:\n%s", sim.Log().c_str());
    return 1;
  }
  e2e::Ser2net ser2net(dir, sim.Link(), "9600e81");
  if (!ser2net.Started()) {
    std::fprintf(stderr, "ser2net did not start:\n%s", ser2net.Log().c_str());
    return 1;
  }
  const std::string marker = "serving raw TCP on ";
  e2e::WaitUntil([&] { return sim.Log().find(marker) != std::string::npos; });
  const std::string log = sim.Log();
  const std::size_t at = log.find(marker);
  const std::string simTcp =
      at == std::string::npos ? "" : log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());

  const std::vector<Route> routes = {{"direct pty", sim.Link()},
                                     {"rfc2217 ser2net", ser2net.TelnetUrl()},
                                     {"tcp ser2net", ser2net.RawUrl()},
                                     {"tcp carousel-sim", simTcp}};
  std::printf("Link transactions over the network: %d rounds of %zu requests, carousel-sim at 9600 baud,\n"
              "latency allowance 150 ms (the default); 127.0.0.1\n",
              count, std::size(kCommands));
  std::printf("%-17s %7s %7s %7s %7s %7s %8s %6s\n", "route", "mean", "median", "p95", "max", "min", "retries",
              "fails");
  auto countOf = [&sim](const std::string& note) {
    const std::string text = sim.Log();
    std::size_t n = 0;
    for (std::size_t from = text.find(note); from != std::string::npos; from = text.find(note, from + 1)) ++n;
    return n;
  };
  for (const Route& route : routes) {
    // ser2net lets go of the device a moment after its client left: wait for
    // that, or the next accepter finds the device in use.
    e2e::WaitUntil([&] { return countOf("program attached") == countOf("program detached"); },
                   std::chrono::seconds(10));
    const std::size_t before = sim.Requests().size();
    const Figures figures = Measure(route.address, count);
    if (figures.transactions == 0) {
      std::printf("%-17s did not open\n", route.name.c_str());
      continue;
    }
    // Every attempt is one request in the trace: more than the transactions (and the settling CR) means repeats.
    const std::size_t expected = before + figures.transactions + 1;
    e2e::WaitUntil([&] { return sim.Requests().size() >= expected; }, std::chrono::seconds(5));
    const long retries = static_cast<long>(sim.Requests().size()) - static_cast<long>(expected);
    const bench::TimingSummary t = bench::Summarize(figures.ms);
    std::printf("%-17s %7.2f %7.2f %7.2f %7.2f %7.2f %8ld %6d\n", route.name.c_str(), t.mean, t.median, t.p95, t.max,
                t.min, retries, figures.failed);
  }
  std::printf("times in ms per transaction (purge, write, read up to the reply's CR LF)\n");
  return 0;
}
