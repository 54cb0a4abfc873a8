// Serial lines of Windows, opened through the Win32 communications API.
//
// A line is opened exclusively (share mode 0), synchronously, set to the
// link's speed and framing with DTR and RTS off and no flow control. A read
// returns as soon as bytes come and is repeated against the deadline the
// link's timing rules give (ReplyRead), so it ends early at CR LF and never
// waits longer than they allow; the drain before a request follows the same
// LateReplyGuard as every other line.
//
// A call that fails in a way that says the device is gone (IsLineLoss) ends
// the line for good: the time of the first loss is noted for the operator,
// and from then on the line is never touched again; reads come back empty
// after their full time-out, like a silent line, and writes are refused.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/line_loss.h"
#include "serial/port.h"
#include "serial/reply_timing.h"

namespace serial {

/// The Win32 calls a line makes on its open handle, each giving the Windows
/// error code of its failure or 0: the real ones, or a scripted fake in tests.
class CommCalls {
 public:
  virtual ~CommCalls() = default;
  /// SetCommTimeouts.
  virtual DWORD SetTimeouts(const COMMTIMEOUTS& timeouts) = 0;
  /// ReadFile of at most `size` bytes; `got` tells how many came.
  virtual DWORD Read(char* buffer, DWORD size, DWORD& got) = 0;
  /// WriteFile; `written` tells how many the driver took.
  virtual DWORD Write(const char* bytes, DWORD size, DWORD& written) = 0;
  /// PurgeComm of both directions.
  virtual DWORD Purge() = 0;
  /// ClearCommError: the device's status, its error flags cleared.
  virtual DWORD CheckStatus() = 0;
  /// ClearCommError too, for the bytes waiting to be read.
  virtual DWORD Queued(DWORD& bytes) = 0;
};

/// An open line; closes its handle when destroyed.
class WindowsPort : public Port {
 public:
  /// Takes ownership of an open communications handle; a loss of its device
  /// is noted in `loss`.
  explicit WindowsPort(HANDLE handle, std::shared_ptr<LineLoss> loss = nullptr);
  /// A line on given calls, for tests.
  WindowsPort(std::unique_ptr<CommCalls> calls, std::shared_ptr<LineLoss> loss);
  ~WindowsPort() override;
  WindowsPort(const WindowsPort&) = delete;
  WindowsPort& operator=(const WindowsPort&) = delete;

  void Purge() override;
  std::string DropStray() override;
  bool Write(std::string_view bytes) override;
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;

  /// Longest a write waits for the driver to take its bytes.
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

  /// True once the line's device was found gone.
  bool Lost() const { return lost_; }
  std::optional<std::chrono::system_clock::time_point> LostAt() const override { return lostAt_; }

 private:
  /// True for a call that succeeded; notes a loss of the device.
  bool Succeeded(DWORD error);
  /// Hands the driver these time-outs unless it holds them already.
  bool Apply(const COMMTIMEOUTS& timeouts);
  /// One ReadFile that waits at most until `deadline` for its first bytes
  /// (none: takes only what has come): false when the line failed.
  bool ReadSome(std::string& into, std::size_t most, std::optional<Instant> deadline);

  std::unique_ptr<CommCalls> calls_;
  std::shared_ptr<LineLoss> loss_;
  bool lost_ = false;
  std::optional<std::chrono::system_clock::time_point> lostAt_;
  std::optional<COMMTIMEOUTS> applied_;  // what the driver holds now
  LateReplyGuard guard_;
  // The last read ended inside a reply: its rest may still be on its way.
  bool replyCutShort_ = false;
  std::string surplus_;  // bytes a read took after its reply had ended
};

class WindowsDevice : public Device {
 public:
  /// When a line opened here lost its device; none while all is well.
  std::optional<std::chrono::system_clock::time_point> LostAt() const { return loss_->at; }
  /// One line for the operator after the session: when the device was lost;
  /// empty while all is well.
  std::string LossNotice() const;

 protected:
  /// The Windows error code of the open when the device cannot be had
  /// (missing, held by another program, or not a communications device);
  /// else the port, with a non-zero status when its line settings could not
  /// be applied.
  OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) override;

 private:
  std::shared_ptr<LineLoss> loss_ = std::make_shared<LineLoss>();
};

}  // namespace serial
