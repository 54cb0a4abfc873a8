// Raw TCP in front of the simulator's pseudo-terminal, on 127.0.0.1, for
// tests and demonstrations without a network serial server: bytes pass
// unchanged both ways, one client at a time, as on the pty itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace sim {

/// The line a client's bytes are relayed to: opened for each client, closed
/// when it leaves.
class RelayedLine {
 public:
  virtual ~RelayedLine() = default;
  /// A descriptor to relay, or -1 with the reason in error.
  virtual int Open(std::string& error) = 0;
  /// Done with the descriptor that Open gave.
  virtual void Close(int fd) = 0;
};

class TcpRelay {
 public:
  /// Listens on 127.0.0.1:port (0: a free port) for the pty at devicePath;
  /// null with the reason in error when the port cannot be had.
  static std::unique_ptr<TcpRelay> Listen(int port, const std::string& devicePath, std::string& error);
  /// The same for a line of the caller's own.
  static std::unique_ptr<TcpRelay> Listen(int port, std::unique_ptr<RelayedLine> line, std::string& error);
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
  TcpRelay(int listenFd, int port, std::unique_ptr<RelayedLine> line);
  void Run(int stopFd);
  void Connect(int client);
  void Disconnect(const std::string& why);

  int listenFd_;
  int port_;
  std::unique_ptr<RelayedLine> line_;
  int client_ = -1;
  int slave_ = -1;
  std::thread thread_;
};

}  // namespace sim
