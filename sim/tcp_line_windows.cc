// Each socket has an event that its network events signal (WSAEventSelect),
// waited on beside the stop's event. The events only wake the wait: whether
// bytes are there, or the client has gone, is asked of the socket itself, so
// no note taken by a wait is ever lost.
#include "sim/tcp_line_windows.h"

#include <ws2tcpip.h>
#include <windows.h>

#include "runtime/system_error.h"
#include "runtime/winsock_windows.h"

namespace sim {
namespace {

/// How long a client may take no bytes before it is dropped, as a program
/// that no longer reads its line.
constexpr auto kMostWriteWait = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<TcpLine> TcpLine::Listen(int port, const StopSignal& stop, std::string& error) {
  const std::string where = "cannot serve TCP on 127.0.0.1:" + std::to_string(port) + ": ";
  if (!runtime::WinsockReady()) {
    error = where + "Winsock did not start";
    return nullptr;
  }
  const SOCKET listening = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listening != INVALID_SOCKET) {
    // No other program may bind the port beside us and take our clients.
    const BOOL on = TRUE;
    setsockopt(listening, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  int size = sizeof address;
  if (listening == INVALID_SOCKET || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 4) != 0 || getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const int code = WSAGetLastError();
    error = where + runtime::SystemErrorText(code) + " (Winsock error " +
            std::to_string(code) + ")";
    if (listening != INVALID_SOCKET) closesocket(listening);
    return nullptr;
  }
  return std::unique_ptr<TcpLine>(
      new TcpLine(listening, ntohs(address.sin_port), reinterpret_cast<HANDLE>(stop.Handle())));
}

TcpLine::TcpLine(SOCKET listening, int port, HANDLE stop)
    : listening_(listening), listenEvent_(WSACreateEvent()), port_(port), stop_(stop), clientEvent_(WSACreateEvent()) {
  // Also makes the socket non-blocking.
  WSAEventSelect(listening_, listenEvent_, FD_ACCEPT);
}

TcpLine::~TcpLine() {
  DropClient();
  closesocket(listening_);
  WSACloseEvent(listenEvent_);
  WSACloseEvent(clientEvent_);
}

std::string TcpLine::Address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

TcpLine::Peeked TcpLine::PeekClient() const {
  char byte = 0;
  const int n = recv(client_, &byte, 1, MSG_PEEK);
  if (n > 0) return Peeked::Bytes;
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return Peeked::Nothing;
  return Peeked::Ended;  // closed by the client, or reset
}

Woken TcpLine::Wait(std::optional<SteadyClock::time_point> until) {
  for (;;) {
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return Woken::Stop;
    if (clientGone_ || accepting_) return Woken::Change;
    if (client_ != INVALID_SOCKET) {
      const Peeked peeked = PeekClient();
      if (peeked == Peeked::Bytes) return Woken::Input;
      if (peeked == Peeked::Ended) {
        clientGone_ = true;
        return Woken::Change;
      }
    }
    DWORD timeout = INFINITE;
    if (until) {
      const auto now = SteadyClock::now();
      if (now >= *until) return Woken::Time;
      timeout = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(*until - now).count());
    }
    HANDLE handles[3] = {stop_, listenEvent_, clientEvent_};
    const DWORD woke = WaitForMultipleObjects(client_ != INVALID_SOCKET ? 3 : 2, handles, FALSE, timeout);
    if (woke == WAIT_FAILED) return Woken::Stop;  // nothing left to wait on: end rather than spin
    // Taking the notes resets the events for the next wait.
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(listening_, listenEvent_, &happened) == 0 && (happened.lNetworkEvents & FD_ACCEPT) != 0) {
      accepting_ = true;
    }
    if (client_ != INVALID_SOCKET) WSAEnumNetworkEvents(client_, clientEvent_, &happened);
  }
}

std::size_t TcpLine::Read(char* into, std::size_t most) {
  if (client_ == INVALID_SOCKET || clientGone_) return 0;
  const int n = recv(client_, into, static_cast<int>(most), 0);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) clientGone_ = true;
  return 0;
}

void TcpLine::Write(std::string_view bytes) {
  if (client_ == INVALID_SOCKET || clientGone_) return;  // nobody on the line: lost
  const auto giveUp = SteadyClock::now() + kMostWriteWait;
  while (!bytes.empty()) {
    const int n = send(client_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const auto now = SteadyClock::now();
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && now < giveUp) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - now);
      WaitForSingleObject(clientEvent_, static_cast<DWORD>(left.count()));
      WSANETWORKEVENTS happened{};
      WSAEnumNetworkEvents(client_, clientEvent_, &happened);
      continue;
    }
    clientGone_ = true;  // reset, or full for too long
    return;
  }
}

Attachments TcpLine::Look() {
  Attachments seen;
  if (client_ != INVALID_SOCKET && (clientGone_ || PeekClient() == Peeked::Ended)) {
    DropClient();
    seen.detached = true;
  }
  accepting_ = false;
  for (SOCKET next; (next = accept(listening_, nullptr, nullptr)) != INVALID_SOCKET;) {
    if (client_ == INVALID_SOCKET) {
      Adopt(next);
      seen.attached = !seen.detached;
    } else {
      closesocket(next);
      seen.notes.push_back("a second TCP client turned away");
    }
  }
  seen.occupied = client_ != INVALID_SOCKET;
  return seen;
}

void TcpLine::Adopt(SOCKET client) {
  client_ = client;
  clientGone_ = false;
  // An accepted socket has its listener's events; it gets its own (and stays non-blocking).
  WSAResetEvent(clientEvent_);
  WSAEventSelect(client_, clientEvent_, FD_READ | FD_WRITE | FD_CLOSE);
  // Replies are short lines, paced byte by byte: each byte goes at once.
  const BOOL on = TRUE;
  setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void TcpLine::DropClient() {
  if (client_ != INVALID_SOCKET) closesocket(client_);
  client_ = INVALID_SOCKET;
  clientGone_ = false;
}

std::size_t TcpLine::DropLeftovers(bool) {
  // The connection that went took its unread bytes with it; a client that
  // came since has a connection of its own.
  return 0;
}

}  // namespace sim
