// Serial lines of the host system, opened through termios.
//
// Only a character device that is a terminal, and not the operator's own, is
// a line: anything else is refused before a byte is written to it. A line is
// held exclusively (TIOCEXCL and a non-blocking flock), set raw at the link's
// speed and framing with DTR and RTS dropped, and read with poll against a
// monotonic deadline, so a read never waits longer than its rules allow and a
// vanished device never makes it spin. Its original settings are put back on
// every way out: the close, exit() and (through RestoreHeldLines) the fatal
// signals.
#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/line_loss.h"
#include "serial/port.h"
#include "serial/reply_timing.h"

namespace serial {

/// An open line; puts its settings back and lets it go when destroyed.
class TermiosPort : public Port {
 public:
  /// Takes ownership of an open, non-blocking descriptor. `original`, when
  /// given, is put back at close; a vanished device is noted in `loss`.
  explicit TermiosPort(int fd, std::optional<termios> original = std::nullopt,
                       std::shared_ptr<LineLoss> loss = nullptr);
  ~TermiosPort() override;
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  void Purge() override;
  std::string DropStray() override;
  bool Write(std::string_view bytes) override;
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;
  std::optional<std::chrono::system_clock::time_point> LostAt() const override { return lostAt_; }

  int Descriptor() const { return fd_; }

 private:
  void NoteLoss();

  int fd_;
  int heldSlot_ = -1;  // in the table RestoreHeldLines works from
  std::shared_ptr<LineLoss> loss_;
  std::optional<std::chrono::system_clock::time_point> lostAt_;
  LateReplyGuard guard_;
  // The last read ended inside a reply: its rest may still be on its way.
  bool replyCutShort_ = false;
  std::string surplus_;  // bytes a read took after its reply had ended
};

class TermiosDevice : public Device {
 public:
  /// Longest a write waits for the driver to take its bytes.
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

  /// When a line opened here lost its device; none while all is well.
  std::optional<std::chrono::system_clock::time_point> LostAt() const { return loss_->at; }
  /// One line for the operator after the session: when the device was lost;
  /// empty while all is well.
  std::string LossNotice() const;

 protected:
  /// The errno of the open when the device cannot be had (missing, held by
  /// another program, not a terminal: ENOTTY, the operator's own terminal:
  /// EBUSY); else the port, with a non-zero status when its line settings
  /// could not be read or applied, or did not hold when read back.
  OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) override;

 private:
  std::shared_ptr<LineLoss> loss_ = std::make_shared<LineLoss>();
};

/// Puts back the original settings of every line still open and clears its
/// exclusive mark. Async-signal-safe: for exit() and the fatal signals.
void RestoreHeldLines();

}  // namespace serial
