/*
 * POSIX side of the socket layer. Fault codes map to errno values, and a WakeSignal is a
 * non-blocking pipe whose read end is polled. StreamSocket wraps a non-blocking descriptor, and
 * every wait on it goes through WaitForDescriptor with the deadline and the operator's stop.
 * Connect starts a non-blocking connect, waits for the socket to become writable, then reads
 * SO_ERROR for the outcome. Receive and Send retry on EINTR, turn EAGAIN into WouldBlock and
 * anything else into Closed. Gone polls with a zero timeout, so it never waits.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "serial/network/socket_io.h"
#include "serial/policy/line_wait_posix.h"

namespace serial {

// BadAddress and OtherSettings share EINVAL, so the code alone does not tell them apart.
const FaultCodes kPlatformFaultCodes = {
    .badAddress = EINVAL, .noHost = ENXIO, .refused = ECONNREFUSED, .reset = ECONNRESET, .timedOut = ETIMEDOUT,
    .noComPort = EPROTONOSUPPORT, .otherSettings = EINVAL, .stopped = EINTR, .other = EIO};

bool SocketsReady() { return true; }

WakeSignal::WakeSignal() {
  int ends[2] = {-1, -1};
  // Both ends are non-blocking, so a Raise on a full pipe drops its byte rather than blocking;
  // Wait never reads the pipe, so once raised the signal stays ready.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ends[0] = ends[1] = -1;
  handles_[0] = ends[0];
  handles_[1] = ends[1];
}

WakeSignal::~WakeSignal() {
  for (const std::intptr_t end : handles_) {
    if (end >= 0) close(static_cast<int>(end));
  }
}

void WakeSignal::Raise() {
  const char byte = 1;
  if (handles_[1] >= 0) (void)!write(static_cast<int>(handles_[1]), &byte, 1);
}

Waited WakeSignal::Wait(Instant deadline, OperatorStop& stop) {
  // Without a pipe there is nothing to wait on but the time.
  return WaitForDescriptor(static_cast<int>(handles_[0]), POLLIN, deadline, stop);
}

StreamSocket::StreamSocket(std::intptr_t native) : native_(native) {}

StreamSocket::~StreamSocket() { close(static_cast<int>(native_)); }

std::unique_ptr<StreamSocket> StreamSocket::Connect(const SocketAddress& address, Instant deadline,
                                                    OperatorStop& stop, int& error) {
  const int fd = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  // Owned from here on, so each failure return below closes fd through the destructor.
  auto connected = std::make_unique<StreamSocket>(fd);
  // A non-blocking connect may finish at once (0) but usually gives EINPROGRESS; any other errno
  // is the failure itself.
  int result = connect(fd, reinterpret_cast<const sockaddr*>(address.bytes), static_cast<socklen_t>(address.length)) == 0 ? 0 : errno;
  if (result == EINPROGRESS) {
    short revents = 0;
    const Waited waited = WaitForDescriptor(fd, POLLOUT, deadline, stop, &revents);
    // A stop or a deadline outranks the socket's state; otherwise SO_ERROR gives the connect's
    // outcome, 0 on success.
    socklen_t size = sizeof result;
    if (waited == Waited::Stopped) {
      result = FaultCode(NetworkFault::Stopped);
    } else if (waited == Waited::Deadline) {
      result = FaultCode(NetworkFault::TimedOut);
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) {
      result = errno;
    }
  }
  if (result != 0) {
    error = result;
    return nullptr;
  }
  // Requests are single short lines: each must leave at once, not wait to
  // be merged with the next.
  const int on = 1;
  // A failure here is ignored; the connection is used as it is.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connected;
}

Waited StreamSocket::WaitReadable(Instant deadline, OperatorStop& stop) {
  return WaitForDescriptor(static_cast<int>(native_), POLLIN, deadline, stop);
}

Waited StreamSocket::WaitWritable(Instant deadline, OperatorStop& stop) {
  return WaitForDescriptor(static_cast<int>(native_), POLLOUT, deadline, stop);
}

// poll ignores a negative descriptor, so only the deadline and the stop end this wait.
Waited StreamSocket::Idle(Instant deadline, OperatorStop& stop) { return WaitForDescriptor(-1, 0, deadline, stop); }

StreamSocket::Io StreamSocket::Receive(char* into, std::size_t most, std::size_t& got) {
  got = 0;
  for (;;) {
    // A return of 0 is the peer's orderly close and falls through to Closed, as does any error
    // other than EINTR and EAGAIN.
    const ssize_t n = recv(static_cast<int>(native_), into, most, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return Io::Done;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::WouldBlock;
    return Io::Closed;  // closed by the server, or reset
  }
}

StreamSocket::Io StreamSocket::Send(const char* bytes, std::size_t size, std::size_t& sent) {
  sent = 0;
  for (;;) {
    // MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE (then Closed) instead of
    // raising SIGPIPE.
    const ssize_t n = send(static_cast<int>(native_), bytes, size, MSG_NOSIGNAL);
    if (n >= 0) {
      sent = static_cast<std::size_t>(n);
      return Io::Done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
    return Io::Closed;
  }
}

// Asked only for the peer's end of the stream: data that comes while nothing
// reads (a late reply) does not wake the wait.
LossWatch StreamSocket::WatchForLoss() const { return LossWatch{{native_}, std::nullopt}; }

bool StreamSocket::Gone() const {
  // POLLRDHUP asks for the peer's half-close only, so unread data does not make Gone true;
  // POLLHUP, POLLERR and POLLNVAL come back unasked.
  pollfd look{static_cast<int>(native_), POLLRDHUP, 0};
  while (poll(&look, 1, 0) < 0) {
    // A poll error other than EINTR reads as not gone.
    if (errno != EINTR) return false;
  }
  return (look.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void StreamSocket::AcknowledgeNow() {
  const int on = 1;
  // The kernel does not keep TCP_QUICKACK set for good, which is why the transport calls this
  // after each batch it receives.
  setsockopt(static_cast<int>(native_), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace serial
