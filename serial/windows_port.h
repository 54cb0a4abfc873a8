// Serial lines of Windows, opened through the Win32 communications API.
//
// A line is opened exclusively (share mode 0), synchronously, set to the
// link's speed and framing with DTR and RTS off and no flow control. A read
// returns as soon as bytes come and is repeated against the deadline the
// link's timing rules give (ReplyRead), so it ends early at CR LF and never
// waits longer than they allow; the drain before a request follows the same
// LateReplyGuard as every other line.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "serial/port.h"
#include "serial/reply_timing.h"

namespace serial {

/// An open line; closes its handle when destroyed.
class WindowsPort : public Port {
 public:
  /// Takes ownership of an open communications handle.
  explicit WindowsPort(HANDLE handle) : handle_(handle) {}
  ~WindowsPort() override;
  WindowsPort(const WindowsPort&) = delete;
  WindowsPort& operator=(const WindowsPort&) = delete;

  void Purge() override;
  std::string DropStray() override;
  bool Write(std::string_view bytes) override;
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;

  /// Longest a write waits for the driver to take its bytes.
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

 private:
  /// Hands the driver these time-outs unless it holds them already.
  bool Apply(const COMMTIMEOUTS& timeouts);
  /// One ReadFile that waits at most until `deadline` for its first bytes
  /// (none: takes only what has come): false when the line failed.
  bool ReadSome(std::string& into, std::size_t most, std::optional<Instant> deadline);

  HANDLE handle_;
  std::optional<COMMTIMEOUTS> applied_;  // what the driver holds now
  LateReplyGuard guard_;
  // The last read ended inside a reply: its rest may still be on its way.
  bool replyCutShort_ = false;
};

class WindowsDevice : public Device {
 public:
  /// The Windows error code of the open when the device cannot be had
  /// (missing, held by another program, or not a communications device);
  /// else the port, with a non-zero status when its line settings could not
  /// be applied.
  OpenOutcome Open(const std::string& path, const LineSettings& settings) override;
};

}  // namespace serial
