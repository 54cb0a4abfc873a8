// The program's end of the simulator's TCP line: a Winsock client on loopback.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "sim/serving_test_support.h"
#include "sim/tcp_line_windows.h"

namespace sim {

std::unique_ptr<ServedLine> OpenTestLine(const StopSignal& stop, std::string& error) {
  return TcpLine::Listen(0, stop, error);
}

HostEnd::HostEnd(const ServedLine& line) {
  // The line started Winsock; the client is a plain blocking socket.
  const std::string address = line.Address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<u_short>(port));
  // On a failed connect the socket is closed and INVALID_SOCKET is stored, so Opened is false and
  // the destructor closes nothing.
  if (client != INVALID_SOCKET && connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    closesocket(client);
    client = INVALID_SOCKET;
  }
  native_ = static_cast<std::intptr_t>(client);
}

HostEnd::~HostEnd() {
  if (Opened()) closesocket(static_cast<SOCKET>(native_));
}

bool HostEnd::Opened() const { return static_cast<SOCKET>(native_) != INVALID_SOCKET; }

bool HostEnd::Send(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const int n = send(static_cast<SOCKET>(native_), bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

int HostEnd::ReadSome(char* into, std::size_t most) {
  const SOCKET socket = static_cast<SOCKET>(native_);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(socket, &ready);
  timeval wait{0, 50000};
  // Winsock ignores select's first argument. A timeout and an error both return 0, as on POSIX.
  if (select(0, &ready, nullptr, nullptr, &wait) <= 0) return 0;
  const int size = recv(socket, into, static_cast<int>(most), 0);
  // A recv of 0 (the server closed) or an error is reported as the end.
  return size > 0 ? size : -1;
}

}  // namespace sim
