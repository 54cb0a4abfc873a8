#include "serial/termios_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

#include "serial/line_termios.h"
#include "serial/poll_until.h"

namespace serial {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The kernel's "no such ioctl" as a driver may leak it.
constexpr int kNoIoctlCommand = 515;

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

/// Bytes waiting to be read; 0 when the driver cannot say.
std::size_t PendingInput(int fd) {
  int bytes = 0;
  return ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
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

/// True when fd is the operator's own terminal: the device of standard
/// input, output or error, or the controlling terminal (/dev/tty).
bool IsOwnTerminal(int fd, const struct stat& device) {
  for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info {};
    if (fstat(own, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device.st_rdev) return true;
  }
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

/// 0 when fd is a serial line the link may use; else the errno to report.
/// Only looks: nothing is written and no setting is changed.
int RefusalOf(int fd, termios& current) {
  struct stat device {};
  if (fstat(fd, &device) != 0) return ErrnoOr(EIO);
  if (!S_ISCHR(device.st_mode)) return ENOTTY;
  if (tcgetattr(fd, &current) != 0) return ErrnoOr(ENOTTY);
  if (IsOwnTerminal(fd, device)) return EBUSY;
  return 0;
}

// The lines open now, for RestoreHeldLines: plain static data that a signal
// handler may read. A slot's settings are written before its descriptor.
constexpr int kHeldSlots = 4;
struct HeldLine {
  std::atomic<int> fd{-1};
  termios original{};
};
HeldLine g_held[kHeldSlots];

void RestoreAtExit() { RestoreHeldLines(); }

int Hold(int fd, const termios& original) {
  static const bool atExitRegistered = std::atexit(RestoreAtExit) == 0;
  (void)atExitRegistered;
  for (int slot = 0; slot < kHeldSlots; ++slot) {
    if (g_held[slot].fd.load() != -1) continue;
    g_held[slot].original = original;
    g_held[slot].fd.store(fd);
    return slot;
  }
  return -1;
}

}  // namespace

void RestoreHeldLines() {
  for (HeldLine& line : g_held) {
    const int fd = line.fd.load();
    if (fd < 0) continue;
    tcsetattr(fd, TCSANOW, &line.original);
    ioctl(fd, TIOCNXCL);
  }
}

TermiosPort::TermiosPort(int fd, std::optional<termios> original, std::shared_ptr<LineLoss> loss)
    : fd_(fd), loss_(std::move(loss)) {
  if (original) heldSlot_ = Hold(fd, *original);
}

TermiosPort::~TermiosPort() {
  if (heldSlot_ >= 0) {
    tcsetattr(fd_, TCSANOW, &g_held[heldSlot_].original);
    g_held[heldSlot_].fd.store(-1);
  }
  ioctl(fd_, TIOCNXCL);  // a pty keeps its exclusive mark while its master stays open
  flock(fd_, LOCK_UN);
  close(fd_);
}

void TermiosPort::NoteLoss() {
  if (!lostAt_) lostAt_ = std::chrono::system_clock::now();
  if (loss_ && !loss_->at) loss_->at = lostAt_;
}

void TermiosPort::Purge() {
  if (guard_.Owed()) {
    // A reply that comes after its read gave up would otherwise land in the
    // next request's read and be taken for that request's answer: the flush
    // below only drops what has already arrived. So the late bytes are let
    // in and dropped first, until every request has had its reply or the
    // line stayed quiet long enough (LateReplyGuard says how long).
    const Instant began = SteadyClock::now();
    char buffer[256];
    while (guard_.Owed()) {
      const short revents = PollUntil(fd_, POLLIN, guard_.DrainDeadline(began));
      if ((revents & POLLIN) == 0) break;  // quiet, or the line went away
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        guard_.Heard(std::string_view(buffer, static_cast<std::size_t>(n)), SteadyClock::now());
        CountDropped(static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
  }
  guard_.Cleared();
  replyCutShort_ = false;
  CountDropped(PendingInput(fd_) + surplus_.size());
  surplus_.clear();
  tcflush(fd_, TCIOFLUSH);
}

std::string TermiosPort::DropStray() {
  if (replyCutShort_) {
    Purge();
    return {};
  }
  // What came since the last read: a complete reply there is the late
  // answer to the request just sent; anything else is noise.
  std::string pending = std::exchange(surplus_, {});
  const std::size_t heardAlready = pending.size();  // the guard heard the surplus with its read
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  tcflush(fd_, TCIOFLUSH);
  if (pending.empty()) return {};
  guard_.Heard(std::string_view(pending).substr(heardAlready), SteadyClock::now());
  if (EndsInCrLf(pending)) return pending;
  CountDropped(pending.size());
  return {};
}

bool TermiosPort::Write(std::string_view bytes) {
  guard_.Wrote();
  const Instant deadline = SteadyClock::now() + TermiosDevice::kWriteTimeout;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EIO || errno == ENXIO || errno == ENODEV) NoteLoss();
      return false;
    }
    // The driver's buffer is full: wait for room, but not forever.
    const short revents = PollUntil(fd_, POLLOUT, deadline);
    if ((revents & POLLOUT) == 0) return false;
  }
  return true;
}

std::string TermiosPort::Read(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  ReplyRead reply(SteadyClock::now(), timeout, maxBytes);
  char buffer[256];
  bool lineGone = false;
  // The controller ends its reply with CR LF: once that has come, waiting
  // out the time-out would only slow every transaction down.
  while (!reply.Done()) {
    const short revents = PollUntil(fd_, POLLIN, reply.Deadline());
    if (revents == 0) break;  // time-out
    if ((revents & POLLIN) == 0) {
      lineGone = true;  // hang-up or error without data
      break;
    }
    const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, reply.Room()));
    if (n > 0) {
      reply.Take(std::string_view(buffer, static_cast<std::size_t>(n)), SteadyClock::now());
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    lineGone = true;  // end of file or a read error: the device went away
    break;
  }
  if (lineGone) {
    NoteLoss();
    // A dead line answers like a silent one: after the full time-out, so a
    // caller that retries cannot turn into a busy loop.
    std::this_thread::sleep_until(reply.Deadline());
  }
  guard_.Heard(reply.Bytes() + reply.Surplus(), SteadyClock::now());
  guard_.ReadEnded(SteadyClock::now(), timeout);
  replyCutShort_ = !lineGone && !reply.Bytes().empty() && !reply.Done();
  surplus_ += reply.Surplus();  // for the next purge or stray-drop, as if still in the line
  return reply.Bytes();
}

std::string TermiosDevice::LossNotice() const {
  if (!loss_->at) return {};
  const std::time_t when = std::chrono::system_clock::to_time_t(*loss_->at);
  std::tm local{};
  localtime_r(&when, &local);
  return LossNoticeText(local);
}

OpenOutcome TermiosDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& /*stop*/) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenOutcome{nullptr, ErrnoOr(EIO)};

  // A file, /dev/zero or the operator's own terminal must never see a
  // request: refused here, before anything is written or set.
  termios original{};
  if (const int refusal = RefusalOf(fd, original); refusal != 0) {
    close(fd);
    return OpenOutcome{nullptr, refusal};
  }

  // Exclusive use: the lock turns away any other program that asks for it;
  // TIOCEXCL, set only once the lock is ours, turns away later opens of the
  // tty that do not ask (privileged ones excepted).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
    const int error = errno;
    close(fd);
    return OpenOutcome{nullptr, error};
  }
  ioctl(fd, TIOCEXCL);
  auto port = std::make_unique<TermiosPort>(fd, original, loss_);

  const std::optional<termios> line = BuildLineSettings(original, settings);
  if (!line) return OpenOutcome{std::move(port), EINVAL};
  if (tcsetattr(fd, TCSANOW, &*line) != 0) {
    const int error = ErrnoOr(EIO);
    if (error != EINVAL || !TookAllButFraming(fd, *line)) return OpenOutcome{std::move(port), error};
  }
  // tcsetattr succeeds when any part of the change took: a driver may keep
  // another speed or framing without a word, so the line is read back.
  termios now{};
  if (tcgetattr(fd, &now) != 0) return OpenOutcome{std::move(port), ErrnoOr(EIO)};
  if (!HoldsLineSettings(now, *line, IsPseudoTerminal(fd))) return OpenOutcome{std::move(port), EINVAL};

  // DTR and RTS stay off. A line without modem signals (a pseudo-terminal)
  // has nothing to drop.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && errno != EINVAL && errno != ENOTTY && errno != kNoIoctlCommand) {
    return OpenOutcome{std::move(port), ErrnoOr(EIO)};
  }
  return OpenOutcome{std::move(port), 0};
}

}  // namespace serial
