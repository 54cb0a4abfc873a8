// Raw TCP in front of the simulator's pseudo-terminal, on 127.0.0.1, for
// tests and demonstrations without a network serial server: bytes pass
// unchanged both ways, one client at a time, as on the pty itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace sim {

class TcpRelay {
 public:
  /// Listens on 127.0.0.1:port (0: a free port) for the pty at devicePath;
  /// null with the reason in error when the port cannot be had.
  static std::unique_ptr<TcpRelay> Listen(int port, const std::string& devicePath, std::string& error);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  /// What a program connects to, e.g. "tcp://127.0.0.1:7000".
  std::string Address() const;

  /// Relays on a thread of its own until stopFd becomes readable. A client
  /// holds the pty's slave open while connected; another client that comes
  /// meanwhile is turned away at once.
  void Start(int stopFd);

 private:
  TcpRelay(int listenFd, int port, std::string devicePath);
  void Run(int stopFd);
  void Connect(int client);
  void Disconnect(const std::string& why);

  int listenFd_;
  int port_;
  std::string devicePath_;
  int client_ = -1;
  int slave_ = -1;
  std::thread thread_;
};

}  // namespace sim
