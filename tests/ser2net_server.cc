#include "tests/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

namespace e2e {

namespace {

constexpr const char* kSer2net = "/usr/sbin/ser2net";

/// True once something listens on 127.0.0.1:port (read from the kernel's
/// table, so that no connection is made just to look).
bool Listening(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::istringstream table(e2e::ReadFile("/proc/net/tcp"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    if (fields >> slot >> address >> remote >> state && address == local && state == "0A") return true;
  }
  return false;
}

}  // namespace

int FreePort() {
  // Tests run side by side, and a port that was free a moment ago may be taken
  // before the server binds it. So the port comes from below the kernel's range
  // for outgoing connections, where no client socket of another test lands, and
  // is claimed for this process's life by an abstract socket named after it, so
  // that no other test picks it. The claim goes with the process.
  int lowestEphemeral = 32768;
  std::istringstream(ReadFile("/proc/sys/net/ipv4/ip_local_port_range")) >> lowestEphemeral;
  constexpr int kLowest = 10000;
  const int span = std::max(lowestEphemeral - kLowest, 1);
  const int start = static_cast<int>((static_cast<unsigned>(getpid()) * 2654435761u) % static_cast<unsigned>(span));
  for (int i = 0; i < span; ++i) {
    const int port = kLowest + (start + i) % span;
    const int claim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "carousel-e2e-port-%d", port);
    if (claim < 0 || bind(claim, reinterpret_cast<sockaddr*>(&name),
                          static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
      if (claim >= 0) close(claim);
      continue;  // another test holds it
    }
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (free) return port;  // the claim stays open until the process ends
    close(claim);
  }
  return 0;
}

std::string SimulatorTcpUrl(const SimulatorTrace& simulator) {
  // The simulator names its port in the log, a moment after its pty is there.
  const std::string marker = "serving raw TCP on ";
  std::string log;
  WaitUntil([&] {
    log = simulator.Log();
    return log.find(marker) != std::string::npos && log.find('\n', log.find(marker)) != std::string::npos;
  });
  const std::size_t at = log.find(marker);
  return at == std::string::npos ? "tcp://127.0.0.1:0"
                                 : log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
}

Ser2net::Ser2net(const ScratchDir& dir, const std::string& device, const std::string& telnetLine)
    : telnetPort_(FreePort()), rawPort_(FreePort()), log_(dir.File("ser2net.log")) {
  const std::string here = "127.0.0.1,";
  std::vector<std::string> args = {kSer2net, "-n", "-u",
                                   "-Y", "connection: &telnet",
                                   "-Y", "  accepter: telnet(rfc2217),tcp," + here + std::to_string(telnetPort_),
                                   "-Y", "  connector: serialdev," + device + "," + telnetLine + ",local",
                                   "-Y", "connection: &raw",
                                   "-Y", "  accepter: tcp," + here + std::to_string(rawPort_),
                                   "-Y", "  connector: serialdev," + device + ",9600e81,local"};
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kSer2net, argv.data());
    _exit(127);
  }
  started_ = pid_ > 0 && WaitUntil([&] { return Listening(telnetPort_) && Listening(rawPort_); });
}

void Ser2net::Stop(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Ser2net::Log() const { return ReadFile(log_); }

}  // namespace e2e
