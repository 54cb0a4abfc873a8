#include "sim/tcp_relay_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/system_error.h"

namespace sim {
namespace {

// Written with one call, so that the line does not mix with the serving
// thread's log lines.
void Note(const std::string& line) {
  const std::string text = "carousel-sim: " + line + "\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
}

/// Writes all bytes; false when the other side is gone or stays full for a second.
bool WriteAll(int fd, const char* bytes, std::size_t size, bool socket) {
  while (size > 0) {
    const ssize_t n = socket ? send(fd, bytes, size, MSG_NOSIGNAL) : write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd room{fd, POLLOUT, 0};
    if (poll(&room, 1, 1000) <= 0) return false;
  }
  return true;
}

/// The pty's slave, opened for each client as a serial server opens its line.
class DeviceLine : public RelayedLine {
 public:
  explicit DeviceLine(std::string path) : path_(std::move(path)) {}
  int Open(std::string& error) override {
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios line{};
    // The same lock the program takes on a line: a program on the pty itself
    // and a TCP client never share it.
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd, &line) != 0) {
      error = "cannot open " + path_ + " for a TCP client: " + runtime::SystemErrorText(errno);
      if (fd >= 0) close(fd);
      return -1;
    }
    // The server's own end of the line, as a serial server sets it up: 9600
    // baud, 8E1 as far as a pseudo-terminal holds it, no flow control.
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    tcsetattr(fd, TCSANOW, &line);
    return fd;
  }
  void Close(int fd) override { close(fd); }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<TcpRelay> TcpRelay::Listen(int port, const std::string& devicePath, std::string& error) {
  return Listen(port, std::make_unique<DeviceLine>(devicePath), error);
}

std::unique_ptr<TcpRelay> TcpRelay::Listen(int port, std::unique_ptr<RelayedLine> line, std::string& error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t size = sizeof address;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = "cannot serve TCP on 127.0.0.1:" + std::to_string(port) + ": " + runtime::SystemErrorText(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return std::unique_ptr<TcpRelay>(new TcpRelay(fd, ntohs(address.sin_port), std::move(line)));
}

TcpRelay::TcpRelay(int listenFd, int port, std::unique_ptr<RelayedLine> line)
    : listenFd_(listenFd), port_(port), line_(std::move(line)) {}

TcpRelay::~TcpRelay() {
  if (thread_.joinable()) thread_.join();
  Disconnect("");
  close(listenFd_);
}

std::string TcpRelay::Address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

void TcpRelay::Start(int stopFd) {
  thread_ = std::thread([this, stopFd] { Run(stopFd); });
}

void TcpRelay::Connect(int client) {
  if (client_ >= 0) {
    Note("a second TCP client turned away");
    close(client);
    return;
  }
  std::string error;
  slave_ = line_->Open(error);
  if (slave_ < 0) {
    Note(error);
    close(client);
    return;
  }
  const int on = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  client_ = client;
  Note("TCP client connected");
}

void TcpRelay::Disconnect(const std::string& why) {
  if (client_ >= 0) close(client_);
  if (slave_ >= 0) line_->Close(slave_);
  client_ = slave_ = -1;
  if (!why.empty()) Note(why);
}

void TcpRelay::Run(int stopFd) {
  char buffer[512];
  for (;;) {
    pollfd fds[4] = {{stopFd, POLLIN, 0}, {listenFd_, POLLIN, 0}, {client_, POLLIN, 0}, {slave_, POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    // The client's end first: one that left makes room for the next.
    if (fds[2].revents != 0) {
      const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
      if (n > 0 && !WriteAll(slave_, buffer, static_cast<std::size_t>(n), false)) {
        Disconnect("TCP client dropped: the pseudo-terminal takes no bytes");
      } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        Disconnect("TCP client left");
      }
    } else if ((fds[3].revents & POLLIN) != 0) {
      const ssize_t n = read(slave_, buffer, sizeof buffer);
      if (n > 0 && !WriteAll(client_, buffer, static_cast<std::size_t>(n), true)) Disconnect("TCP client lost");
    } else if (fds[3].revents != 0) {
      Disconnect("the pseudo-terminal hung up");
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int client = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client >= 0) Connect(client);
    }
  }
}

}  // namespace sim
