// ser2net, the network serial server, in front of a device for end-to-end
// tests and benchmarks: started in the foreground on free ports of
// 127.0.0.1 with its configuration on the command line, stopped at the end.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

#include "tests/e2e_harness.h"

namespace e2e {

/// A TCP port on 127.0.0.1 that nothing listens on, and that no other test
/// running beside this process is handed.
int FreePort();

/// The tcp:// address at which a simulator started with "--tcp 0" serves,
/// as its log names it; "tcp://127.0.0.1:0" when it never did.
std::string SimulatorTcpUrl(const SimulatorTrace& simulator);

class Ser2net {
 public:
  /// A telnet accepter with the com port option whose own line setting is
  /// `telnetLine` (ser2net's notation, e.g. "9600e81"), and a raw accepter at
  /// 9600e81, both for `device`.
  Ser2net(const ScratchDir& dir, const std::string& device, const std::string& telnetLine);
  ~Ser2net() { Stop(SIGTERM); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  /// Ends the server with this signal (SIGKILL: it vanishes, its connections reset).
  void Stop(int signal);

  bool Started() const { return started_; }
  std::string TelnetUrl() const { return "rfc2217://127.0.0.1:" + std::to_string(telnetPort_); }
  std::string RawUrl() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
  std::string Log() const;

 private:
  int telnetPort_, rawPort_;
  std::string log_;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace e2e
