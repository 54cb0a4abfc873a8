// The one set of rules by which every serial line reads a controller's
// replies, whatever carries its bytes (serial/policy/line_transport.h).
//
// Principles of operation:
// - A read waits for the first byte until its time-out plus a short grace,
//   reads on while bytes keep coming, and ends as soon as the bytes end in
//   CR LF (serial/policy/reply_timing.h gives the instants). What follows a reply's
//   CR LF stays for later: it is never part of that reply.
// - A request whose reply has not come is owed. Purge lets the late bytes in
//   and drops them (for a bounded time) before it discards the driver's
//   buffers, so a late reply is never taken for the next request's answer.
//   DropStray, between two attempts, hands back a complete late reply and
//   drops anything else; after a read cut short inside a reply it drains as
//   Purge does. AwaitLateReply, between two attempts of a write, first lets
//   in a reply still owed, as Purge would, and hands back whatever came.
// - Every wait ends at its deadline, however fast bytes come, and at once
//   for the operator's stop; the caller then sees what came so far.
// - A line found lost (device gone, connection closed or reset) is noted
//   with its time and never touched again: reads come back empty after their
//   whole time-out, like a silent line, and writes are refused.
// - Bytes thrown away are counted (DroppedBytes), so the log can name a late
//   reply that was discarded.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/policy/line_loss.h"
#include "serial/policy/line_transport.h"
#include "serial/policy/reply_timing.h"
#include "serial/port.h"

namespace serial {

class ReplyLine : public Port {
 public:
  /// Longest a write waits for the driver to take its bytes.
  static constexpr Millis kWriteTimeout{2000};
  /// Most bytes that DropStray looks at: far more than one reply, so more
  /// than this is noise, dropped and counted but not kept.
  static constexpr std::size_t kLongestStray = 1024;

  /// A line over `transport`. Its waits end early for `stop` and go by
  /// `clock`; every read waits `latency` longer than it is asked to (the
  /// round trip through a network serial server).
  explicit ReplyLine(std::unique_ptr<LineTransport> transport, OperatorStop& stop = NoOperatorStop(),
                     LineClock& clock = SystemLineClock(), Millis latency = Millis{0});
  ReplyLine(const ReplyLine&) = delete;
  ReplyLine& operator=(const ReplyLine&) = delete;

  void Purge() override;
  std::string DropStray() override;
  std::string AwaitLateReply() override;
  bool Write(std::string_view bytes) override;
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;
  std::optional<std::chrono::system_clock::time_point> LostAt() const override { return lostAt_; }
  LossWatch WatchForLoss() override { return lost_ ? LossWatch{} : transport_->WatchForLoss(); }
  bool LookForLoss() override;

  /// From now on a loss is also noted, with its time, in `loss` (the device's
  /// record for the operator's notice after the session).
  void WatchLoss(std::shared_ptr<LineLoss> loss) { loss_ = std::move(loss); }
  /// The stop that ends the waits from now on.
  void SetStop(OperatorStop& stop) { stop_ = &stop; }
  LineTransport& Transport() { return *transport_; }

 private:
  /// Waits for input until the deadline; Ready only when bytes may be read.
  Waited WaitForInput(Instant deadline);
  /// Takes what came since the last read (at most kLongestStray kept, the
  /// whole count in `total`) and discards the driver's buffers.
  std::string TakeStray(std::size_t& total);
  /// Reads what the transport has into pending_; false when the line is lost.
  bool TakeIn();
  /// Drops what is pending and the driver's buffers, counting the bytes.
  void DiscardAll();
  void NoteLoss();

  std::unique_ptr<LineTransport> transport_;
  OperatorStop* stop_;
  LineClock& clock_;
  Millis latency_;
  std::string pending_;  // read off the transport, not yet part of a reply
  LateReplyGuard guard_;
  bool replyCutShort_ = false;  // the last read ended inside a reply
  bool lost_ = false;
  std::optional<std::chrono::system_clock::time_point> lostAt_;
  std::shared_ptr<LineLoss> loss_;
};

}  // namespace serial
