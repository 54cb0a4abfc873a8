// Stream sockets of the host system (POSIX sockets, or Winsock on Windows)
// for the lines behind a network serial server: non-blocking, and every wait
// ends at its deadline and for the operator's stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/operator_stop.h"
#include "serial/policy/line_transport.h"

namespace serial {

/// What can go wrong with a network line, each reported as the platform's
/// own code (errno values on POSIX, Winsock's on Windows).
enum class NetworkFault {
  BadAddress,     // the address is malformed
  NoHost,         // the host name does not resolve
  Refused,        // nothing listens on that port
  Reset,          // the server closed the connection or reset it
  TimedOut,       // no connection, or no answer, in time
  NoComPort,      // the telnet server does not take the com port option
  OtherSettings,  // the server holds other line settings than asked
  Stopped,        // the operator's stop ended the open
};
/// The platform's code of `fault`.
int FaultCode(NetworkFault fault);

/// The platform's code of each fault, and of anything else: errno values in
/// socket_io_posix.cc, Winsock's in socket_io_windows.cc.
struct FaultCodes {
  int badAddress, noHost, refused, reset, timedOut, noComPort, otherSettings, stopped, other;
};
extern const FaultCodes kPlatformFaultCodes;

/// One address a name lookup gave, as the socket calls take it.
struct SocketAddress {
  int family = 0;
  std::size_t length = 0;
  unsigned char bytes[128] = {};
};

/// True once the system's sockets can be used (Winsock started, on Windows).
bool SocketsReady();

/// Looks up `host` (a name or a literal) and the decimal `port`, blocking;
/// false when the name does not resolve (socket_addresses.cc).
bool LookUpAddresses(const std::string& host, const std::string& port, std::vector<SocketAddress>& found);
/// The same for a literal address only: never asks a name service.
bool ParseLiteralAddress(const std::string& host, const std::string& port, std::vector<SocketAddress>& found);

/// A flag that one thread raises and another waits on.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void Raise();
  /// Ready once raised; else at the deadline or the stop.
  Waited Wait(Instant deadline, OperatorStop& stop);

 private:
  std::intptr_t handles_[2];
};

/// A connected, non-blocking stream socket; closed when destroyed.
class StreamSocket {
 public:
  /// Takes a connected socket of the platform (a descriptor or a SOCKET).
  explicit StreamSocket(std::intptr_t native);
  ~StreamSocket();
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  /// Connects to `address`; none and the platform's error code (or that of
  /// TimedOut, Stopped) when that fails.
  static std::unique_ptr<StreamSocket> Connect(const SocketAddress& address, Instant deadline, OperatorStop& stop,
                                               int& error);

  /// Ready when bytes, the end or an error wait to be received.
  Waited WaitReadable(Instant deadline, OperatorStop& stop);
  Waited WaitWritable(Instant deadline, OperatorStop& stop);
  /// Waits for nothing but the deadline and the stop.
  static Waited Idle(Instant deadline, OperatorStop& stop);

  enum class Io { Done, WouldBlock, Closed };
  /// Receives what is there, at most `most` bytes, without waiting.
  Io Receive(char* into, std::size_t most, std::size_t& got);
  /// Sends what the socket takes now, without waiting.
  Io Send(const char* bytes, std::size_t size, std::size_t& sent);
  /// How to see the connection close while nothing reads it.
  LossWatch WatchForLoss() const;
  /// True once the server closed or reset the connection; takes no byte.
  bool Gone() const;
  /// Acknowledges what came at once: a server that waits for the
  /// acknowledgement before its next small segment (the reply behind a
  /// purge answer) is not held back by a delayed one. Where the system
  /// cannot, nothing.
  void AcknowledgeNow();

 private:
  std::intptr_t native_;
  [[maybe_unused]] std::intptr_t event_ = 0;  // Windows: the event its network events signal
};

}  // namespace serial
