// Winsock beneath the network lines. Each socket has an event that its
// network events signal (WSAEventSelect), so a wait on it can also wait on
// the operator's stop handles; whether bytes are there is asked with WSAPoll,
// which holds nothing back from the next wait.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <memory>

#include "runtime/winsock_windows.h"
#include "serial/network/socket_io.h"
#include "serial/policy/line_wait_windows.h"

namespace serial {

const FaultCodes kPlatformFaultCodes = {
    .badAddress = WSAEINVAL, .noHost = WSAHOST_NOT_FOUND, .refused = WSAECONNREFUSED, .reset = WSAECONNRESET,
    .timedOut = WSAETIMEDOUT, .noComPort = WSAEPROTONOSUPPORT,
    .otherSettings = ERROR_INVALID_PARAMETER,  // as a COM line whose settings did not take
    .stopped = WSAEINTR, .other = WSAEFAULT};

namespace {

SOCKET Native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
HANDLE Event(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

/// True when the socket has what `events` asks for now (or an end or error).
bool Has(SOCKET socket, SHORT events) {
  WSAPOLLFD entry{socket, events, 0};
  return WSAPoll(&entry, 1, 0) > 0 && entry.revents != 0;
}

/// Waits until the socket has what `events` asks for, its event telling
/// when something changed.
Waited WaitFor(SOCKET socket, HANDLE event, SHORT events, Instant deadline, OperatorStop& stop) {
  for (;;) {
    if (Has(socket, events)) return Waited::Ready;
    const Waited waited = WaitForHandle(event, deadline, stop);
    if (waited != Waited::Ready) return waited;
    WSANETWORKEVENTS happened{};
    WSAEnumNetworkEvents(socket, event, &happened);  // takes the note, resets the event
    if (std::chrono::steady_clock::now() >= deadline) return Has(socket, events) ? Waited::Ready : Waited::Deadline;
  }
}

}  // namespace

bool SocketsReady() { return runtime::WinsockReady(); }

WakeSignal::WakeSignal() {
  handles_[0] = reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  handles_[1] = 0;
}

WakeSignal::~WakeSignal() {
  if (handles_[0] != 0) CloseHandle(Event(handles_[0]));
}

void WakeSignal::Raise() {
  if (handles_[0] != 0) SetEvent(Event(handles_[0]));
}

Waited WakeSignal::Wait(Instant deadline, OperatorStop& stop) { return WaitForHandle(Event(handles_[0]), deadline, stop); }

StreamSocket::StreamSocket(std::intptr_t native) : native_(native) {
  const HANDLE event = WSACreateEvent();
  event_ = reinterpret_cast<std::intptr_t>(event);
  // Also makes the socket non-blocking.
  WSAEventSelect(Native(native_), event, FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT);
}

StreamSocket::~StreamSocket() {
  closesocket(Native(native_));
  if (event_ != 0) WSACloseEvent(Event(event_));
}

std::unique_ptr<StreamSocket> StreamSocket::Connect(const SocketAddress& address, Instant deadline,
                                                    OperatorStop& stop, int& error) {
  if (!runtime::WinsockReady()) {
    error = WSANOTINITIALISED;
    return nullptr;
  }
  const SOCKET fd = WSASocketW(address.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) {
    error = WSAGetLastError();
    return nullptr;
  }
  auto connected = std::make_unique<StreamSocket>(static_cast<std::intptr_t>(fd));
  const HANDLE event = Event(connected->event_);
  int result = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(address.bytes), static_cast<int>(address.length)) != 0) {
    result = WSAGetLastError();
  }
  while (result == WSAEWOULDBLOCK) {
    const Waited waited = WaitForHandle(event, deadline, stop);
    if (waited == Waited::Stopped) {
      result = FaultCode(NetworkFault::Stopped);
    } else if (waited == Waited::Deadline) {
      result = FaultCode(NetworkFault::TimedOut);
    } else {
      WSANETWORKEVENTS happened{};
      if (WSAEnumNetworkEvents(fd, event, &happened) != 0) {
        result = WSAGetLastError();
      } else if ((happened.lNetworkEvents & FD_CONNECT) != 0) {
        result = happened.iErrorCode[FD_CONNECT_BIT];
      }
    }
  }
  if (result != 0) {
    error = result;
    return nullptr;
  }
  // Requests are single short lines: each must leave at once, not wait to
  // be merged with the next.
  const BOOL on = TRUE;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  // Every segment acknowledged at once, where the system lets a program ask.
  DWORD everySegment = 1;
  DWORD returned = 0;
  WSAIoctl(fd, SIO_TCP_SET_ACK_FREQUENCY, &everySegment, sizeof everySegment, nullptr, 0, &returned, nullptr, nullptr);
  return connected;
}

Waited StreamSocket::WaitReadable(Instant deadline, OperatorStop& stop) {
  return WaitFor(Native(native_), Event(event_), POLLRDNORM, deadline, stop);
}

Waited StreamSocket::WaitWritable(Instant deadline, OperatorStop& stop) {
  return WaitFor(Native(native_), Event(event_), POLLWRNORM, deadline, stop);
}

Waited StreamSocket::Idle(Instant deadline, OperatorStop& stop) { return WaitForHandle(nullptr, deadline, stop); }

StreamSocket::Io StreamSocket::Receive(char* into, std::size_t most, std::size_t& got) {
  got = 0;
  const int n = recv(Native(native_), into, static_cast<int>(most), 0);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return Io::Done;
  }
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return Io::WouldBlock;
  return Io::Closed;  // closed by the server, or reset
}

StreamSocket::Io StreamSocket::Send(const char* bytes, std::size_t size, std::size_t& sent) {
  sent = 0;
  const int n = send(Native(native_), bytes, static_cast<int>(size), 0);
  if (n >= 0) {
    sent = static_cast<std::size_t>(n);
    return Io::Done;
  }
  return WSAGetLastError() == WSAEWOULDBLOCK ? Io::WouldBlock : Io::Closed;
}

// The socket's event fires for data and for room to write as well: the
// connection is looked at instead.
LossWatch StreamSocket::WatchForLoss() const { return LossWatch{{}, kLossLookPeriod}; }

bool StreamSocket::Gone() const {
  WSAPOLLFD entry{Native(native_), POLLRDNORM, 0};
  if (WSAPoll(&entry, 1, 0) <= 0) return false;
  if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  if ((entry.revents & POLLRDNORM) == 0) return false;
  // Readable: the end of the stream, or data that stays where it is.
  char byte = 0;
  const int n = recv(Native(native_), &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

void StreamSocket::AcknowledgeNow() {
  // Asked for once at the connection (SIO_TCP_SET_ACK_FREQUENCY).
}

}  // namespace serial
