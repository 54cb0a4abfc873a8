/*
 * Opens host serial lines only after looking at their UUCP lock files, and keeps a taken lock for
 * as long as the opened port lives. OpenLine sends network addresses straight to the wrapped
 * device. For a path it calls TakeLineLock, passes each note to the listener, and on a refusal
 * records a notice and the holder and returns EBUSY without opening the line. When the open gives
 * a port and a lock is held, the port is wrapped in LockedPort, which forwards every call and
 * releases the lock when destroyed.
 */
#include "serial/tty/locking_device_posix.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "serial/network/network_address.h"

namespace serial {

namespace {

/// A line with its lock: the lock goes once the line is closed.
class LockedPort : public Port {
 public:
  LockedPort(std::unique_ptr<Port> line, UucpLock lock) : line_(std::move(line)), lock_(std::move(lock)) {}
  // The line is closed before the lock is released, so the lock file never disappears while this
  // port still has the line open.
  ~LockedPort() override {
    line_.reset();
    lock_.Release();
  }
  LockedPort(const LockedPort&) = delete;
  LockedPort& operator=(const LockedPort&) = delete;

  void Purge() override { line_->Purge(); }
  std::string DropStray() override { return line_->DropStray(); }
  std::string AwaitLateReply() override { return line_->AwaitLateReply(); }
  bool Write(std::string_view bytes) override { return line_->Write(bytes); }
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override {
    return line_->Read(maxBytes, timeout);
  }
  std::size_t DroppedBytes() const override { return line_->DroppedBytes(); }
  std::optional<std::chrono::system_clock::time_point> LostAt() const override { return line_->LostAt(); }
  LossWatch WatchForLoss() override { return line_->WatchForLoss(); }
  bool LookForLoss() override { return line_->LookForLoss(); }

 private:
  std::unique_ptr<Port> line_;
  UucpLock lock_;
};

}  // namespace

void LockingDevice::Report(std::string event, std::string detail, long pid) {
  if (listener_) listener_(LockReport{std::move(event), std::move(detail), pid});
}

OpenOutcome LockingDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) {
  if (IsNetworkAddress(path)) return lines_.Open(path, settings, stop);
  LockAttempt attempt = TakeLineLock(path, folder_);
  for (std::string& note : attempt.notes) Report("lock file", std::move(note), 0);
  // A refused attempt with a lockFault is a lock file that names no usable process, so
  // RefusedHolder ends up 0; otherwise holder is the pid read from the lock, or 0 when unknown,
  // which gives "another program".
  if (attempt.refused) {
    if (!attempt.lockFault.empty()) {
      // Nobody to ask to let go: the operator has to judge the lock file.
      refusal_ = attempt.device + " is locked by a lock file that " + attempt.lockFault + " (" + attempt.lockPath +
                 "); it was left alone. Once sure that no program uses the line, remove the lock file.";
    } else {
      refusal_ = attempt.device + " is in use by " +
                 (attempt.holder > 0 ? "process " + std::to_string(attempt.holder) : std::string("another program")) +
                 " (lock file " + attempt.lockPath + "); it was left alone.";
    }
    refusedHolder_ = attempt.holder;
    Report("line in use", refusal_, attempt.holder);
    return OpenOutcome{nullptr, EBUSY};
  }
  if (attempt.lock.Held()) {
    Report("line locked", "lock file " + attempt.lock.Path() + " for " + attempt.device, static_cast<long>(getpid()));
  }
  OpenOutcome outcome = lines_.Open(path, settings, stop);
  if (outcome.port == nullptr) return outcome;  // the lock goes with the attempt
  // Only a held lock is wrapped: with no lock folder the attempt only leaves notes and the port
  // comes back bare. A port with a non-zero status, whose settings failed, is still an open line
  // and so keeps its lock.
  if (attempt.lock.Held()) outcome.port = std::make_unique<LockedPort>(std::move(outcome.port), std::move(attempt.lock));
  return outcome;
}

}  // namespace serial
