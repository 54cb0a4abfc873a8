// Link transaction time over a network serial server: the real HostLink
// through ser2net (telnet with the com port option, and raw TCP) and through
// the simulator's own raw TCP, beside the same requests on the pseudo-terminal
// directly. carousel-sim paces its replies like a 9600 8E1 line.
//
// Prints figures and asserts nothing.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_bench_core.h"
#include "bench/timing_summary.h"
#include "serial/network/network_port.h"
#include "serial/routing_device.h"
#include "tests/e2e_harness.h"
#include "tests/ser2net_server.h"

namespace {

constexpr int kPort = 1;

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
  serial::RoutingDevice device;
  Figures figures;
  int status = 0;
  const auto times = bench::TimeTransactions(device, kPort, count, status);
  if (!times) {
    std::fprintf(stderr, "%s: OpenLink gave %d\n", address.c_str(), status);
    return figures;
  }
  for (const auto& [command, result] : *times) {
    figures.ms.insert(figures.ms.end(), result.ms.begin(), result.ms.end());
    figures.failed += result.failed;
    figures.transactions += result.ms.size();
  }
  return figures;
}

/// This process's peak resident set so far, in KiB.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// A server on 127.0.0.1 that sends `chunk` without end to whoever connects.
class HostilePeer {
 public:
  explicit HostilePeer(std::string chunk) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, chunk] {
      const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      while (running_ && peer >= 0) {
        if (send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
          if (errno != EAGAIN) break;
          pollfd writable{peer, POLLOUT, 0};
          poll(&writable, 1, 10);
        }
      }
      if (peer >= 0) close(peer);
    });
  }
  ~HostilePeer() {
    running_ = false;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string Url(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

/// Opens the line against peers that never stop sending and says how long
/// the open and a first request took and what the memory did meanwhile.
void BenchHostilePeers() {
  struct Hostile {
    const char* name;
    std::string scheme;
    std::string chunk;
  };
  std::string nops, answers;
  for (int i = 0; i < 2048; ++i) nops += "\xff\xf1";
  answers = "\xff\xfd\x2c";  // takes the com port option, then answers without end
  for (int i = 0; i < 300; ++i) answers += std::string("\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0", 10);
  const std::vector<Hostile> peers = {{"data instead of telnet", "rfc2217", std::string(4096, 'x')},
                                      {"IAC NOP flood", "rfc2217", nops},
                                      {"endless com port answers", "rfc2217", answers},
                                      {"tcp data without CR LF", "tcp", std::string(4096, 'x')}};
  std::printf("\nHostile peers on 127.0.0.1 (send without end from the connection on), default waits\n");
  std::printf("%-26s %8s %10s %10s %14s\n", "peer", "status", "open ms", "CR ms", "peak RSS KiB");
  for (const Hostile& hostile : peers) {
    HostilePeer peer(hostile.chunk);
    serial::NetworkDevice device;
    const auto start = std::chrono::steady_clock::now();
    serial::OpenOutcome outcome = device.Open(peer.Url(hostile.scheme), serial::LineSettings{9600, 'E', 8, 1});
    const double openMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double requestMs = 0;
    if (outcome.port) {
      const auto sent = std::chrono::steady_clock::now();
      for (int attempt = 0; attempt < 4; ++attempt) {
        outcome.port->Purge();
        outcome.port->Write("CR\r");
        outcome.port->Read(50, std::chrono::milliseconds(55));
      }
      requestMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    }
    std::printf("%-26s %8d %10.0f %10.0f %14ld\n", hostile.name, outcome.status, openMs, requestMs, PeakRssKiB());
  }
  std::printf("status: the open's (0 opened); CR: four attempts of purge, write, read; peak RSS of this process so far\n");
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
  const std::string simTcp = e2e::SimulatorTcpUrl(sim);

  const std::vector<Route> routes = {{"direct pty", sim.Link()},
                                     {"rfc2217 ser2net", ser2net.TelnetUrl()},
                                     {"tcp ser2net", ser2net.RawUrl()},
                                     {"tcp carousel-sim", simTcp}};
  std::printf("Link transactions over the network: %d of each of %zu requests, carousel-sim at 9600 baud,\n"
              "latency allowance 150 ms (the default); 127.0.0.1\n",
              count, bench::kLinkCommands.size());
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
  BenchHostilePeers();
  return 0;
}
