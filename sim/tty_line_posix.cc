#include "sim/tty_line_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/system_error.h"
#include "sim/line_check_posix.h"

namespace sim {
namespace {

std::string Failure(const std::string& what) { return what + ": " + runtime::SystemErrorText(errno); }

constexpr auto kQuietAfterHangUp = std::chrono::milliseconds(100);

}  // namespace

TtyLine::TtyLine(const StopSignal& stop) : stopFd_(static_cast<int>(stop.Handle())) {}

std::unique_ptr<TtyLine> TtyLine::OpenPseudoTerminal(const StopSignal& stop, std::string& error) {
  std::unique_ptr<TtyLine> line(new TtyLine(stop));
  line->isPty_ = true;
  line->fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (line->fd_ < 0 || grantpt(line->fd_) != 0 || unlockpt(line->fd_) != 0 ||
      ptsname_r(line->fd_, name, sizeof name) != 0) {
    error = Failure("cannot create a pseudo-terminal");
    return nullptr;
  }
  line->devicePath_ = name;
  fcntl(line->fd_, F_SETFL, fcntl(line->fd_, F_GETFL) | O_NONBLOCK);
  // Our own open of the slave keeps the master from hanging up between
  // program runs. Raw, so nothing is echoed back; the speed stays as it is,
  // so the program has to set the line up itself.
  line->ownSlaveFd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (line->ownSlaveFd_ < 0 || tcgetattr(line->ownSlaveFd_, &raw) != 0) {
    error = Failure("cannot open " + line->devicePath_);
    return nullptr;
  }
  cfmakeraw(&raw);
  tcsetattr(line->ownSlaveFd_, TCSANOW, &raw);
  line->watchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (line->watchFd_ >= 0 && inotify_add_watch(line->watchFd_, name, IN_OPEN | IN_CLOSE) < 0) {
    close(line->watchFd_);
    line->watchFd_ = -1;
  }
  return line;
}

std::unique_ptr<TtyLine> TtyLine::OpenSerialDevice(const std::string& path, const StopSignal& stop,
                                                   std::string& error) {
  std::unique_ptr<TtyLine> line(new TtyLine(stop));
  line->devicePath_ = path;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || tcgetattr(fd, &line->original_) != 0) {
    error = Failure("cannot open " + path);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // Exclusive, as the program holds its line: the lock turns away another
  // program that asks for it, the mark later opens that do not.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = Failure("cannot have " + path + " to itself");
    close(fd);
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  termios settings = line->original_;
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARODD | CRTSCTS);
  settings.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | INPCK);
  settings.c_iflag |= IGNPAR;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    error = Failure("cannot set up " + path);
    ioctl(fd, TIOCNXCL);
    close(fd);
    return nullptr;
  }
  tcflush(fd, TCIOFLUSH);
  line->fd_ = fd;
  return line;
}

TtyLine::~TtyLine() {
  if (fd_ >= 0 && !isPty_) {
    tcsetattr(fd_, TCSANOW, &original_);
    ioctl(fd_, TIOCNXCL);  // a pty's mark would outlive our close while its master stays open
  }
  for (int fd : {watchFd_, ownSlaveFd_, fd_}) {
    if (fd >= 0) close(fd);
  }
}

Woken TtyLine::Wait(std::optional<SteadyClock::time_point> until) {
  for (;;) {
    const auto now = SteadyClock::now();
    const bool quiet = now < quietUntil_;
    // The wait ends at the deadline, or ends a quiet pause to look at the line again.
    std::optional<SteadyClock::time_point> wakeAt = until;
    if (quiet && (!wakeAt || quietUntil_ < *wakeAt)) wakeAt = quietUntil_;
    int timeout = -1;
    if (wakeAt) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now);
      timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {quiet ? -1 : fd_, POLLIN, 0}, {watchFd_, POLLIN, 0}};
    const int ready = poll(fds, 3, timeout);
    if (ready < 0) continue;  // a signal: the stop pipe says whether to end
    if (fds[0].revents != 0) return Woken::Stop;
    if ((fds[2].revents & POLLIN) != 0) return Woken::Change;
    if ((fds[1].revents & POLLIN) != 0) return Woken::Input;
    // Hung up: nobody on the other end. Nothing to take in for a while.
    if (fds[1].revents != 0) quietUntil_ = SteadyClock::now() + kQuietAfterHangUp;
    if (ready == 0 && until && SteadyClock::now() >= *until) return Woken::Time;
  }
}

std::size_t TtyLine::Read(char* into, std::size_t most) {
  const ssize_t size = read(fd_, into, most);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

void TtyLine::Write(std::string_view bytes) {
  // Nobody reads: the bytes are lost, as on a line without a receiver.
  [[maybe_unused]] ssize_t ignored = write(fd_, bytes.data(), bytes.size());
}

Attachments TtyLine::Look() {
  Attachments seen;
  if (watchFd_ < 0) return seen;
  alignas(inotify_event) char buffer[4096];
  ssize_t size;
  while ((size = read(watchFd_, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if ((event->mask & IN_OPEN) != 0 && openers_++ == 0 && !seen.detached) seen.attached = true;
      if ((event->mask & IN_CLOSE) != 0 && openers_ > 0 && --openers_ == 0) seen.detached = true;
      at += sizeof(inotify_event) + event->len;
    }
  }
  // A program that came at once after the one that went may have sent its
  // first bytes already: the line is only emptied when nobody is on it.
  seen.occupied = openers_ > 0;
  return seen;
}

std::size_t TtyLine::DropLeftovers(bool emptyLine) {
  if (!isPty_) return 0;
  // The program's exclusive open outlives its close; drop it so that the
  // next run can open the line.
  ioctl(ownSlaveFd_, TIOCNXCL);
  // Bytes for the program that it never read.
  tcflush(ownSlaveFd_, TCIFLUSH);
  std::size_t unread = 0;
  if (emptyLine) {
    // A program that attaches between the look at the watch and this drain
    // loses what it sent so far, and sends it again as after any silence.
    char buffer[512];
    for (ssize_t size; (size = read(fd_, buffer, sizeof buffer)) > 0;) unread += static_cast<std::size_t>(size);
  }
  return unread;
}

std::optional<LineCheck> TtyLine::HostSettings() {
  if (!isPty_) return std::nullopt;  // a real port was set up by us
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return std::nullopt;
  return CheckLineSettings(settings);
}

}  // namespace sim
