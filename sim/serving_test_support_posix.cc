// The program's end of the simulator's pseudo-terminal: its slave.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/serving_test_support.h"
#include "sim/tty_line_posix.h"

namespace sim {

std::unique_ptr<ServedLine> OpenTestLine(const StopSignal& stop, std::string& error) {
  return TtyLine::OpenPseudoTerminal(stop, error);
}

HostEnd::HostEnd(const ServedLine& line) {
  const int fd = open(line.Address().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (fd >= 0 && tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    settings.c_cflag |= PARENB;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    tcsetattr(fd, TCSANOW, &settings);
  }
  native_ = fd;
}

HostEnd::~HostEnd() {
  if (native_ >= 0) close(static_cast<int>(native_));
}

bool HostEnd::Opened() const { return native_ >= 0; }

bool HostEnd::Send(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(static_cast<int>(native_), bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::string HostEnd::ReadReply() {
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reply.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{static_cast<int>(native_), POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char buffer[64];
    const ssize_t size = read(static_cast<int>(native_), buffer, sizeof buffer);
    if (size > 0) reply.append(buffer, static_cast<std::size_t>(size));
  }
  return reply;
}

std::string HostEnd::ReadUntilEnd(std::chrono::milliseconds within, bool& ended) {
  std::string got;
  ended = false;
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{static_cast<int>(native_), POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char buffer[64];
    const ssize_t size = read(static_cast<int>(native_), buffer, sizeof buffer);
    if (size <= 0) {
      ended = true;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(size));
  }
  return got;
}

}  // namespace sim
