#include "sim/sim_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

SimLine OpenPseudoTerminal(std::string& error) {
  SimLine line;
  line.isPty = true;
  line.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (line.fd < 0 || grantpt(line.fd) != 0 || unlockpt(line.fd) != 0 ||
      ptsname_r(line.fd, name, sizeof name) != 0) {
    error = Failure("cannot create a pseudo-terminal");
    CloseLine(line);
    return line;
  }
  line.devicePath = name;
  fcntl(line.fd, F_SETFL, fcntl(line.fd, F_GETFL) | O_NONBLOCK);
  // Our own open of the slave keeps the master from hanging up between
  // program runs. Raw, so nothing is echoed back; the speed stays as it is,
  // so the program has to set the line up itself.
  line.ownSlaveFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (line.ownSlaveFd < 0 || tcgetattr(line.ownSlaveFd, &raw) != 0) {
    error = Failure("cannot open " + line.devicePath);
    CloseLine(line);
    return line;
  }
  cfmakeraw(&raw);
  tcsetattr(line.ownSlaveFd, TCSANOW, &raw);
  line.watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (line.watchFd >= 0 && inotify_add_watch(line.watchFd, name, IN_OPEN | IN_CLOSE) < 0) {
    close(line.watchFd);
    line.watchFd = -1;
  }
  return line;
}

SimLine OpenSerialDevice(const std::string& path, std::string& error) {
  SimLine line;
  line.devicePath = path;
  line.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line.fd < 0 || tcgetattr(line.fd, &line.original) != 0) {
    error = Failure("cannot open " + path);
    if (line.fd >= 0) close(line.fd);
    line.fd = -1;
    return line;
  }
  // Exclusive, as the program holds its line: the lock turns away another
  // program that asks for it, the mark later opens that do not.
  if (flock(line.fd, LOCK_EX | LOCK_NB) != 0) {
    error = Failure("cannot have " + path + " to itself");
    close(line.fd);
    line.fd = -1;
    return line;
  }
  ioctl(line.fd, TIOCEXCL);
  termios settings = line.original;
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARODD | CRTSCTS);
  settings.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | INPCK);
  settings.c_iflag |= IGNPAR;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  if (tcsetattr(line.fd, TCSANOW, &settings) != 0) {
    error = Failure("cannot set up " + path);
    ioctl(line.fd, TIOCNXCL);
    close(line.fd);
    line.fd = -1;
    return line;
  }
  tcflush(line.fd, TCIOFLUSH);
  return line;
}

void CloseLine(SimLine& line) {
  if (line.fd >= 0 && !line.isPty) {
    tcsetattr(line.fd, TCSANOW, &line.original);
    ioctl(line.fd, TIOCNXCL);  // a pty's mark would outlive our close while its master stays open
  }
  for (int* fd : {&line.watchFd, &line.ownSlaveFd, &line.fd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace sim
