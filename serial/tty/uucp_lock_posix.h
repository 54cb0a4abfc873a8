// UUCP lock files: how the serial tools of a Linux machine tell each other
// that a line is in use.
//
// Principles of operation:
// - The lock of /dev/ttyUSB0 is /run/lock/LCK..ttyUSB0: the device's path
//   below /dev/ with each "/" turned into "_" (LCK..pts_3). The device is
//   named by its real path, symlinks followed, so that every name of one
//   line leads to one lock.
// - A lock file holds its owner's process id as ten characters and a newline.
// - Before a line is opened its lock is looked for: one whose process lives
//   refuses the line; one whose process is gone is stale and removed.
// - The program's own lock is made atomically: a temporary file holding its
//   id, then a hard link to the lock's name, which fails when the name is
//   taken meanwhile.
// - A lock folder that is missing or read-only is no reason to refuse a line
//   (the line's flock still keeps other programs off); the attempt says so.
// - The program's own locks go on every way out: Release, exit(), and the
//   fatal signals (RemoveHeldLocks). Each removes a lock only while it still
//   holds the program's own id, so a lock taken over by another never goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

/// Where the lock files of the machine are.
inline constexpr const char* kLockFolder = "/run/lock";

/// The name of the lock file of a device (a resolved path): "LCK..ttyUSB0".
std::string LockFileName(const std::string& devicePath);
/// The text of a lock file held by `pid`: ten characters and a newline.
std::string LockText(long pid);
/// The process id a lock file's text names; none when it names none (empty,
/// not a number, zero or negative).
std::optional<long> LockOwner(std::string_view text);
/// True when process `pid` exists (also when it is another user's).
bool ProcessAlive(long pid);

struct LockAttempt;

/// A lock file the program holds; removed when this is released or destroyed.
class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  bool Held() const { return slot_ >= 0; }
  const std::string& Path() const { return path_; }
  /// Removes the lock file, if it still holds the program's id.
  void Release();

 private:
  friend LockAttempt TakeLineLock(const std::string& device, const std::string& folder);
  std::string path_;
  int slot_ = -1;  // in the table RemoveHeldLocks works from
};

/// What looking for and taking the lock of a line gave.
struct LockAttempt {
  /// The device as the lock names it (symlinks followed); empty when it
  /// does not exist, so there is nothing to lock.
  std::string device;
  std::string lockPath;
  /// True when another program holds the line: it must not be opened.
  bool refused = false;
  /// The process that holds the line (refused), or whose stale lock was
  /// removed; 0 when none is known.
  long holder = 0;
  /// Why a lock that names no live process refuses the line ("names no
  /// process", "cannot be read: ..."); empty when a process holds it or
  /// none refused it.
  std::string lockFault;
  /// The program's own lock, held while the line is open; not held when the
  /// lock folder would not take it (see `notes`).
  UucpLock lock;
  /// What happened on the way, one line each, for the log: a stale lock
  /// removed, a lock folder that is missing or read-only.
  std::vector<std::string> notes;
};

/// Looks for the lock of `device` in `folder` and, unless a live process
/// holds it, takes it for this program.
LockAttempt TakeLineLock(const std::string& device, const std::string& folder = kLockFolder);

/// What the lock of a line says, looked at without changing anything.
struct LockLook {
  std::string path;         // the lock file
  bool present = false;     // something stands under its name
  std::optional<long> owner;  // the process it names, when it names one
  bool ownerAlive = false;
};
/// Looks at the lock of `device` (a resolved path) in `folder`.
LockLook LookAtLock(const std::string& device, const std::string& folder = kLockFolder);

/// Removes every lock file the program still holds. Async-signal-safe: for
/// exit() and the fatal signals.
void RemoveHeldLocks();

}  // namespace serial
