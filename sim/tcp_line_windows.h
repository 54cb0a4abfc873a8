// The controller's end of the line on Windows, which has no pseudo-terminal:
// raw TCP on 127.0.0.1 through Winsock, bytes unchanged both ways, one
// client at a time. A client connecting is a program attaching; its
// connection's end is the program detaching. Another client that comes
// meanwhile is turned away at once, as a second program finds a line taken.
#pragma once

#include <winsock2.h>

#include <memory>
#include <string>

#include "sim/served_line.h"
#include "sim/stop_signal.h"

namespace sim {

class TcpLine : public ServedLine {
 public:
  /// Listens on 127.0.0.1:port (0: a free port); null with the reason in
  /// error when the port cannot be had.
  static std::unique_ptr<TcpLine> Listen(int port, const StopSignal& stop, std::string& error);
  ~TcpLine() override;
  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  /// "tcp://127.0.0.1:PORT".
  std::string Address() const override;
  Woken Wait(std::optional<SteadyClock::time_point> until) override;
  std::size_t Read(char* into, std::size_t most) override;
  void Write(std::string_view bytes) override;
  Attachments Look() override;
  std::size_t DropLeftovers(bool emptyLine) override;
  std::optional<LineCheck> HostSettings() override { return std::nullopt; }

 private:
  TcpLine(SOCKET listening, int port, HANDLE stop);
  enum class Peeked { Bytes, Nothing, Ended };
  /// What the client has sent, looked at without taking it.
  Peeked PeekClient() const;
  void Adopt(SOCKET client);
  void DropClient();

  SOCKET listening_;
  WSAEVENT listenEvent_;
  int port_;
  HANDLE stop_;
  SOCKET client_ = INVALID_SOCKET;
  WSAEVENT clientEvent_;
  bool clientGone_ = false;  // seen to end, or to take no bytes, but not yet looked at
  bool accepting_ = false;   // a connection waits to be accepted
};

}  // namespace sim
