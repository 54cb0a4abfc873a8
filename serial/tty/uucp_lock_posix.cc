#include "serial/tty/uucp_lock_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/system_error.h"

namespace serial {

namespace {

// A lock file is eleven bytes; anything much longer is none.
constexpr std::size_t kMostLockBytes = 64;
// Rounds of looking and linking while other programs take and free the lock.
constexpr int kRounds = 3;

// The locks held now, for RemoveHeldLocks: plain static data that a signal
// handler may read. A slot's path and text are written before it is marked used.
constexpr int kHeldSlots = 4;
struct HeldLock {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
  char text[16];
  std::size_t textSize;
};
HeldLock g_held[kHeldSlots];


/// Removes the lock at `path` if it still holds `text`. Async-signal-safe.
void RemoveIfOurs(const char* path, const char* text, std::size_t size) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char now[kMostLockBytes];
  const ssize_t n = read(fd, now, sizeof now);
  close(fd);
  if (n == static_cast<ssize_t>(size) && std::memcmp(now, text, size) == 0) unlink(path);
}

int Hold(const std::string& path, const std::string& text) {
  static const bool atExitRegistered = std::atexit(RemoveHeldLocks) == 0;
  (void)atExitRegistered;
  if (path.size() >= PATH_MAX || text.size() > sizeof g_held[0].text) return -1;
  for (int slot = 0; slot < kHeldSlots; ++slot) {
    HeldLock& held = g_held[slot];
    if (held.used.load()) continue;
    std::memcpy(held.path, path.c_str(), path.size() + 1);
    std::memcpy(held.text, text.data(), text.size());
    held.textSize = text.size();
    held.used.store(true);
    return slot;
  }
  return -1;
}

/// Reads a lock file without following a link or blocking on a planted
/// FIFO: 0 and its text, or the errno (EINVAL: not a regular file, EFBIG:
/// too long for a lock).
int ReadLock(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return EINVAL;
  }
  char buffer[kMostLockBytes + 1];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  const int error = n < 0 ? errno : 0;
  close(fd);
  if (error != 0) return error;
  if (static_cast<std::size_t>(n) > kMostLockBytes) return EFBIG;
  text.assign(buffer, static_cast<std::size_t>(n));
  return 0;
}

/// Writes the program's id into a new temporary file in `folder` and links
/// it to `lockPath`: 0, or the errno of the step that failed.
int LinkOwnLock(const std::string& folder, const std::string& lockPath, const std::string& text) {
  std::string temporary = folder + "/LTMP.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  // Others read the id: the lock is how they learn who holds the line.
  fchmod(fd, 0644);
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int writeError = errno;
  close(fd);
  int error = 0;
  if (!written) {
    error = writeError != 0 ? writeError : EIO;
  } else if (link(temporary.c_str(), lockPath.c_str()) != 0) {
    error = errno;
  }
  unlink(temporary.c_str());
  return error;
}

bool FolderWontTake(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR ||
         error == ENOSPC || error == EDQUOT || error == ENAMETOOLONG;
}

}  // namespace

std::string LockFileName(const std::string& devicePath) {
  std::string_view below = devicePath;
  constexpr std::string_view kDev = "/dev/";
  if (below.substr(0, kDev.size()) == kDev) {
    below.remove_prefix(kDev.size());
  } else {
    while (!below.empty() && below.front() == '/') below.remove_prefix(1);
  }
  std::string name = "LCK..";
  for (char c : below) name += c == '/' ? '_' : c;
  return name;
}

std::string LockText(long pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

std::optional<long> LockOwner(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long pid = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    if (digits >= 10) return std::nullopt;
    pid = pid * 10 + (text[i] - '0');
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
  if (digits == 0 || i != text.size() || pid <= 0 || pid > INT_MAX) return std::nullopt;
  return pid;
}

bool ProcessAlive(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;  // kill() would reach a whole group
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::move(other.path_)), slot_(other.slot_) { other.slot_ = -1; }

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void UucpLock::Release() {
  if (slot_ < 0) return;
  HeldLock& held = g_held[slot_];
  RemoveIfOurs(held.path, held.text, held.textSize);
  held.used.store(false);
  slot_ = -1;
}

void RemoveHeldLocks() {
  for (HeldLock& held : g_held) {
    if (held.used.load()) RemoveIfOurs(held.path, held.text, held.textSize);
  }
}

LockLook LookAtLock(const std::string& device, const std::string& folder) {
  LockLook look;
  look.path = folder + "/" + LockFileName(device);
  std::string text;
  const int error = ReadLock(look.path, text);
  look.present = error != ENOENT && error != ENOTDIR;
  if (error == 0) look.owner = LockOwner(text);
  look.ownerAlive = look.owner && ProcessAlive(*look.owner);
  return look;
}

LockAttempt TakeLineLock(const std::string& device, const std::string& folder) {
  LockAttempt attempt;
  char real[PATH_MAX];
  // Nothing at the path: there is no line to lock, and its open says so.
  if (realpath(device.c_str(), real) == nullptr) return attempt;
  attempt.device = real;
  attempt.lockPath = folder + "/" + LockFileName(attempt.device);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    attempt.notes.push_back("no lock file for " + attempt.device + ": the lock folder " + folder + " is missing");
    return attempt;
  }
  const std::string own = LockText(getpid());
  for (int round = 0; round < kRounds; ++round) {
    std::string text;
    const int readError = ReadLock(attempt.lockPath, text);
    if (readError == 0) {
      const std::optional<long> owner = LockOwner(text);
      if (!owner || ProcessAlive(*owner)) {
        // A lock that names no process may be one being written: in doubt,
        // the line is someone's.
        attempt.refused = true;
        attempt.holder = owner.value_or(0);
        if (!owner) {
          attempt.lockFault = "names no process";
          attempt.notes.push_back("the lock file " + attempt.lockPath + " names no process");
        }
        return attempt;
      }
      attempt.holder = *owner;
      // Looked at once more just before: another program may have put its
      // own lock there meanwhile. (The line's flock still stands between
      // two programs that both took a stale lock for theirs.)
      std::string again;
      if (ReadLock(attempt.lockPath, again) != 0 || again != text) continue;
      if (unlink(attempt.lockPath.c_str()) != 0 && errno != ENOENT) {
        attempt.notes.push_back("cannot remove the stale lock file " + attempt.lockPath + " of process " +
                                std::to_string(*owner) + ", which is gone: " + runtime::SystemErrorText(errno) +
                                "; the line is used without a lock file");
        return attempt;
      }
      attempt.notes.push_back("removed the stale lock file " + attempt.lockPath + " of process " +
                              std::to_string(*owner) + ", which is gone");
    } else if (readError != ENOENT) {
      attempt.refused = true;
      attempt.lockFault = "cannot be read: " + (readError == EINVAL || readError == ELOOP ? std::string("not a regular file")
                                                : readError == EFBIG ? std::string("too long for a lock")
                                                                     : runtime::SystemErrorText(readError));
      attempt.notes.push_back("the lock file " + attempt.lockPath + " " + attempt.lockFault);
      return attempt;
    }
    const int linkError = LinkOwnLock(folder, attempt.lockPath, own);
    if (linkError == 0) {
      attempt.lock.path_ = attempt.lockPath;
      attempt.lock.slot_ = Hold(attempt.lockPath, own);
      if (attempt.lock.slot_ < 0) {
        // Without a slot nothing would remove it on a fatal signal: not taken.
        RemoveIfOurs(attempt.lockPath.c_str(), own.data(), own.size());
        attempt.notes.push_back("too many lock files held: " + attempt.device + " is used without one");
      }
      return attempt;
    }
    if (linkError == EEXIST) continue;  // taken meanwhile: look again who holds it
    attempt.notes.push_back("no lock file for " + attempt.device + ": " +
                            (FolderWontTake(linkError) ? "the lock folder " + folder + " does not take one (" +
                                                             runtime::SystemErrorText(linkError) + ")"
                                                       : runtime::SystemErrorText(linkError)));
    return attempt;
  }
  // Taken and freed again and again by others: in use.
  attempt.refused = true;
  return attempt;
}

}  // namespace serial
