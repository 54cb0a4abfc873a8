// Serial lines of Windows, opened through the Win32 communications API.
//
// A line is opened exclusively (share mode 0), synchronously, set to the
// link's speed and framing with DTR and RTS off and no flow control. A read
// returns as soon as bytes come and is repeated against its own deadline, so
// it can end early at CR LF and never waits longer than asked.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "serial/port.h"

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
  bool Write(std::string_view bytes) override;
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;

  /// Longest a purge waits for a late reply to die out on a chattering line.
  static constexpr std::chrono::milliseconds kMostLateReplyWait{1000};
  /// Longest a write waits for the driver to take its bytes.
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

 private:
  /// One ReadFile of at most `wait`: false when the line failed.
  bool ReadSome(std::string& into, std::size_t most, std::chrono::milliseconds wait);

  HANDLE handle_;
  DWORD appliedWait_ = 0;  // the read time-out the driver holds now; 0: none set
  // Set when a read gave up before a whole reply (CR LF) came: the rest of
  // it, or all of it, may still be on its way.
  bool replyMayStillCome_ = false;
  std::chrono::milliseconds lastTimeout_{0};
};

class WindowsDevice : public Device {
 public:
  /// The Windows error code of the open when the device cannot be had
  /// (missing, or held by another program); else the port, with a non-zero
  /// status when its line settings could not be read or applied.
  OpenOutcome Open(const std::string& path, const LineSettings& settings) override;
};

}  // namespace serial
