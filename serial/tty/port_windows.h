// Serial lines of Windows, opened through the Win32 communications API.
//
// A line is opened exclusively (share mode 0), set to the link's speed and
// framing with DTR and RTS off and no flow control. Its waits return as soon
// as a byte comes, at their deadline, or for the operator's stop; the reply
// rules (serial/policy/reply_line.h) are those of every other line.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/policy/line_loss.h"
#include "serial/policy/line_transport.h"
#include "serial/port.h"

namespace serial {

/// The Win32 calls a line makes on its open handle, each giving the Windows
/// error code of its failure or 0: the real ones, or a scripted fake in tests.
class CommCalls {
 public:
  virtual ~CommCalls() = default;
  /// SetCommTimeouts.
  virtual DWORD SetTimeouts(const COMMTIMEOUTS& timeouts) = 0;
  /// WaitCommEvent for a received byte, until the deadline or the stop
  /// (`waited` tells which); one that did not end is left under way for the
  /// next call.
  virtual DWORD WaitForByte(Instant deadline, OperatorStop& stop, Waited& waited) = 0;
  /// ReadFile of at most `size` bytes of what has come, without waiting;
  /// `got` tells how many came.
  virtual DWORD Read(char* buffer, DWORD size, DWORD& got) = 0;
  /// WriteFile, waiting for the driver until the deadline or the stop;
  /// `written` tells how many it took.
  virtual DWORD Write(const char* bytes, DWORD size, DWORD& written, Instant deadline, OperatorStop& stop,
                      Waited& waited) = 0;
  /// PurgeComm of both directions.
  virtual DWORD Purge() = 0;
  /// ClearCommError: the device's status, its error flags cleared.
  virtual DWORD CheckStatus() = 0;
  /// ClearCommError too, for the bytes waiting to be read.
  virtual DWORD Queued(DWORD& bytes) = 0;
};

/// The bytes of an open COM line; closes its handle when destroyed.
///
/// The handle is overlapped, so that a wait for a byte (WaitCommEvent) can
/// also wait on the operator's stop handles; a read takes only what has come
/// (time-outs MAXDWORD, 0, 0), and a write waits for its completion up to
/// its deadline. The transfers stay strictly one at a time.
///
/// A call that fails in a way that says the device is gone (IsLineLoss)
/// ends the line for good: the transport says so, and the reply rules above
/// it never touch it again.
class ComTransport : public LineTransport {
 public:
  /// Takes ownership of a communications handle opened for overlapped use.
  explicit ComTransport(HANDLE handle);
  /// A line on given calls, for tests.
  explicit ComTransport(std::unique_ptr<CommCalls> calls);
  ~ComTransport() override;
  ComTransport(const ComTransport&) = delete;
  ComTransport& operator=(const ComTransport&) = delete;

  Waited WaitForInput(Instant deadline, OperatorStop& stop) override;
  Waited Idle(Instant deadline, OperatorStop& stop) override;
  Received Read(char* into, std::size_t most) override;
  Sent WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) override;
  Discarded Discard() override;
  /// No handle tells a COM line's loss without a transfer under way: the
  /// line's status is looked at instead.
  LossWatch WatchForLoss() override { return LossWatch{{}, kLossLookPeriod}; }
  bool Gone() override;

  /// Longest a write may take, held by the driver as well.
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

 private:
  /// True for a call that succeeded; notes a loss of the device.
  bool Succeeded(DWORD error);
  /// Hands the driver its time-outs once, before the first transfer.
  bool Ready();

  std::unique_ptr<CommCalls> calls_;
  bool lost_ = false;
  bool timeoutsSet_ = false;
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
