#include "serial/tty/termios_device_posix.h"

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
#include <utility>

#include "serial/policy/line_wait_posix.h"
#include "serial/policy/reply_line.h"
#include "serial/tty/line_termios_posix.h"

namespace serial {

namespace {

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

TermiosTransport::TermiosTransport(int fd, std::optional<termios> original) : fd_(fd) {
  if (original) heldSlot_ = Hold(fd, *original);
}

TermiosTransport::~TermiosTransport() {
  if (heldSlot_ >= 0) {
    tcsetattr(fd_, TCSANOW, &g_held[heldSlot_].original);
    g_held[heldSlot_].fd.store(-1);
  }
  ioctl(fd_, TIOCNXCL);  // a pty keeps its exclusive mark while its master stays open
  flock(fd_, LOCK_UN);
  close(fd_);
}

Waited TermiosTransport::WaitForInput(Instant deadline, OperatorStop& stop) {
  short revents = 0;
  const Waited waited = WaitForDescriptor(fd_, POLLIN, deadline, stop, &revents);
  // A hang-up or an error without data, or input that reads as nothing
  // (the end of a file): the read that follows tells the loss.
  if (waited == Waited::Ready) said_ = (revents & POLLIN) == 0 ? Said::HungUp : Said::Readable;
  return waited;
}

Waited TermiosTransport::Idle(Instant deadline, OperatorStop& stop) {
  return WaitForDescriptor(-1, 0, deadline, stop);
}

Received TermiosTransport::Read(char* into, std::size_t most) {
  const Said said = std::exchange(said_, Said::Nothing);
  for (;;) {
    const ssize_t n = read(fd_, into, most);
    if (n > 0) return Received{static_cast<std::size_t>(n), false};
    if (n < 0 && errno == EINTR) continue;
    // A raw tty reads as empty when nothing is there; after poll said there
    // was input, empty is the end of the file.
    if (n == 0) return Received{0, said != Said::Nothing};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Received{0, said == Said::HungUp};
    return Received{0, true};  // a read error: the device went away
  }
}

bool TermiosTransport::Gone() {
  pollfd look{fd_, 0, 0};
  while (poll(&look, 1, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return (look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Sent TermiosTransport::WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno == EIO || errno == ENXIO || errno == ENODEV ? Sent::Lost : Sent::Refused;
    }
    // The driver's buffer is full: wait for room, but not forever.
    short revents = 0;
    const Waited waited = WaitForDescriptor(fd_, POLLOUT, deadline, stop, &revents);
    if (waited == Waited::Stopped) return Sent::Stopped;
    if (waited == Waited::Deadline || (revents & POLLOUT) == 0) return Sent::Refused;
  }
  return Sent::All;
}

Discarded TermiosTransport::Discard() {
  const std::size_t waiting = PendingInput(fd_);
  tcflush(fd_, TCIOFLUSH);
  return Discarded{waiting, false};
}

std::string TermiosDevice::LossNotice() const { return serial::LossNotice(*loss_); }

OpenOutcome TermiosDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) {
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
  auto port = std::make_unique<ReplyLine>(std::make_unique<TermiosTransport>(fd, original), stop);
  port->WatchLoss(loss_);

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
