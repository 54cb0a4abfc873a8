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
  // If the open fails, native_ stays -1, so Opened is false and the settings are never touched.
  const int fd = open(line.Address().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (fd >= 0 && tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    // cfmakeraw leaves 8 data bits and clears parity; setting PARENB without PARODD gives even
    // parity, matching the simulator's serial setup.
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
    // Partial writes loop on with the rest; a write of 0 or an error gives up.
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

int HostEnd::ReadSome(char* into, std::size_t most) {
  pollfd ready{static_cast<int>(native_), POLLIN, 0};
  // A timeout and a poll error both read as "nothing yet"; a read of 0 (hang-up) or a failed read
  // reads as the end.
  if (poll(&ready, 1, 50) <= 0) return 0;
  const ssize_t size = read(static_cast<int>(native_), into, most);
  return size > 0 ? static_cast<int>(size) : -1;
}

}  // namespace sim
