// The host's serial lines behind their UUCP locks: a line that another
// program holds is left alone, and a line the program opens is locked for
// as long as it is open (uucp_lock_posix.h).
//
// Network addresses pass through untouched: the server in front of the far
// line keeps its users apart itself.
#pragma once

#include <functional>
#include <string>

#include "serial/port.h"
#include "serial/tty/uucp_lock_posix.h"

namespace serial {

/// What the locks told, for the service log.
struct LockReport {
  std::string event;   // "line in use", "line locked", "lock file"
  std::string detail;  // one line
  long pid = 0;        // the process named, 0 for none
};

class LockingDevice : public Device {
 public:
  /// Opens lines through `lines` after looking at their locks in `folder`.
  explicit LockingDevice(Device& lines, std::string folder = kLockFolder)
      : lines_(lines), folder_(std::move(folder)) {}

  /// Who hears what the locks told; nobody by default.
  void OnReport(std::function<void(const LockReport&)> listener) { listener_ = std::move(listener); }
  /// One line for the operator after the session when a line was left alone
  /// because another program held it; empty otherwise.
  const std::string& RefusalNotice() const { return refusal_; }
  /// The process that held the line refused last; 0 when none or unknown.
  long RefusedHolder() const { return refusedHolder_; }

 protected:
  /// EBUSY, before the line is touched, when another program holds its lock.
  OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) override;

 private:
  void Report(std::string event, std::string detail, long pid);

  Device& lines_;
  std::string folder_;
  std::function<void(const LockReport&)> listener_;
  std::string refusal_;
  long refusedHolder_ = 0;
};

}  // namespace serial
