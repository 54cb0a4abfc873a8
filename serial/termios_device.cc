#include "serial/termios_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include "serial/line_termios.h"

namespace serial {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// The kernel's "no such ioctl" as a driver may leak it.
constexpr int kNoIoctlCommand = 515;

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

/// Waits for `events` on fd until the deadline; the revents, 0 on time-out.
/// A signal only shortens the wait it interrupted: the rest is waited again.
short PollUntil(int fd, short events, Deadline deadline) {
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Deadline::duration::zero()) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd entry{fd, events, 0};
    const int ready = ppoll(&entry, 1, &wait, nullptr);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return POLLERR;
  }
}

/// True for the slave side of a pseudo-terminal (Unix 98 numbering).
bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned int kind = major(info.st_rdev);
  return kind >= 136 && kind <= 143;
}

/// True when the line holds `wanted` except for the character framing.
/// A pseudo-terminal always frames 8 bits without parity and the C library
/// then reports the whole change as invalid, though all the rest took.
bool TookAllButFraming(int fd, const termios& wanted) {
  termios now{};
  if (!IsPseudoTerminal(fd) || tcgetattr(fd, &now) != 0) return false;
  const tcflag_t framing = CSIZE | PARENB | PARODD | CMSPAR;
  return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag &&
         (now.c_cflag & ~framing) == (wanted.c_cflag & ~framing) && cfgetispeed(&now) == cfgetispeed(&wanted) &&
         cfgetospeed(&now) == cfgetospeed(&wanted) && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
         now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

bool EndsInCrLf(const std::string& bytes) {
  return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' && bytes.back() == '\n';
}

}  // namespace

TermiosPort::~TermiosPort() {
  ioctl(fd_, TIOCNXCL);  // a pty keeps its exclusive mark while its master stays open
  close(fd_);
}

void TermiosPort::Purge() {
  if (replyMayStillCome_) {
    // A reply that comes after its read gave up would otherwise land in the
    // next request's read and be taken for that request's answer: the flush
    // below only drops what has already arrived. So the late bytes are let
    // in and dropped first, until the line has been quiet for one read's
    // time-out.
    const Deadline giveUp = std::chrono::steady_clock::now() + kMostLateReplyWait;
    char buffer[256];
    for (;;) {
      const Deadline quietUntil = std::min(giveUp, std::chrono::steady_clock::now() + lastTimeout_);
      const short revents = PollUntil(fd_, POLLIN, quietUntil);
      if ((revents & POLLIN) == 0) break;  // quiet, or the line went away
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    replyMayStillCome_ = false;
  }
  tcflush(fd_, TCIOFLUSH);
}

bool TermiosPort::Write(std::string_view bytes) {
  const Deadline deadline = std::chrono::steady_clock::now() + TermiosDevice::kWriteTimeout;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The driver's buffer is full: wait for room, but not forever.
    const short revents = PollUntil(fd_, POLLOUT, deadline);
    if ((revents & POLLOUT) == 0) return false;
  }
  return true;
}

std::string TermiosPort::Read(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  char buffer[256];
  bool lineGone = false;
  while (got.size() < maxBytes) {
    const short revents = PollUntil(fd_, POLLIN, deadline);
    if (revents == 0) break;  // time-out
    if ((revents & POLLIN) == 0) {
      lineGone = true;  // hang-up or error without data
      break;
    }
    const std::size_t want = std::min(sizeof buffer, maxBytes - got.size());
    const ssize_t n = read(fd_, buffer, want);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      // The controller ends its reply with CR LF: once that has come, waiting
      // out the time-out would only slow every transaction down.
      if (EndsInCrLf(got)) break;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    lineGone = true;  // end of file or a read error: the device went away
    break;
  }
  // A dead line answers like a silent one: after the full time-out, so a
  // caller that retries cannot turn into a busy loop.
  if (lineGone) std::this_thread::sleep_until(deadline);
  replyMayStillCome_ = !lineGone && !EndsInCrLf(got);
  lastTimeout_ = timeout;
  return got;
}

OpenOutcome TermiosDevice::Open(const std::string& path, const LineSettings& settings) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenOutcome{nullptr, ErrnoOr(EIO)};

  // Exclusive use: the lock turns away any other program that asks for it;
  // TIOCEXCL, set only once the lock is ours, turns away later opens of the
  // tty that do not ask (privileged ones excepted).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
    const int error = errno;
    close(fd);
    return OpenOutcome{nullptr, error};
  }
  ioctl(fd, TIOCEXCL);
  auto port = std::make_unique<TermiosPort>(fd);

  termios current{};
  if (tcgetattr(fd, &current) != 0) return OpenOutcome{std::move(port), ErrnoOr(EIO)};
  const std::optional<termios> line = BuildLineSettings(current, settings);
  if (!line) return OpenOutcome{std::move(port), EINVAL};
  if (tcsetattr(fd, TCSANOW, &*line) != 0) {
    const int error = ErrnoOr(EIO);
    if (error != EINVAL || !TookAllButFraming(fd, *line)) return OpenOutcome{std::move(port), error};
  }

  // DTR and RTS stay off. A line without modem signals (a pseudo-terminal)
  // has nothing to drop.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && errno != EINVAL && errno != ENOTTY && errno != kNoIoctlCommand) {
    return OpenOutcome{std::move(port), ErrnoOr(EIO)};
  }
  return OpenOutcome{std::move(port), 0};
}

}  // namespace serial
