// Serial lines of the host system, opened through termios.
//
// Only a character device that is a terminal, and not the operator's own, is
// a line: anything else is refused before a byte is written to it. A line is
// held exclusively (TIOCEXCL and a non-blocking flock), set raw at the link's
// speed and framing with DTR and RTS dropped, and waited on with poll against
// a monotonic deadline and the operator's stop; the reply rules above it are
// serial/policy/reply_line.h. Its original settings are put back on
// every way out: the close, exit() and (through RestoreHeldLines) the fatal
// signals.
#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/policy/line_loss.h"
#include "serial/policy/line_transport.h"
#include "serial/port.h"

namespace serial {

/// The bytes of an open tty; puts its settings back and lets it go when destroyed.
class TermiosTransport : public LineTransport {
 public:
  /// Takes ownership of an open, non-blocking descriptor. `original`, when
  /// given, is put back at close.
  explicit TermiosTransport(int fd, std::optional<termios> original = std::nullopt);
  ~TermiosTransport() override;
  TermiosTransport(const TermiosTransport&) = delete;
  TermiosTransport& operator=(const TermiosTransport&) = delete;

  Waited WaitForInput(Instant deadline, OperatorStop& stop) override;
  Waited Idle(Instant deadline, OperatorStop& stop) override;
  Received Read(char* into, std::size_t most) override;
  Sent WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) override;
  Discarded Discard() override;
  /// The descriptor itself: poll() reports its hang-up and its errors
  /// whatever it is asked for, and nothing else is asked.
  LossWatch WatchForLoss() override { return LossWatch{{fd_}, std::nullopt}; }
  bool Gone() override;

  int Descriptor() const { return fd_; }

 private:
  int fd_;
  int heldSlot_ = -1;     // in the table RestoreHeldLines works from
  // What the last wait saw of the line, for the read that follows it.
  enum class Said { Nothing, Readable, HungUp };
  Said said_ = Said::Nothing;
};

class TermiosDevice : public Device {
 public:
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
