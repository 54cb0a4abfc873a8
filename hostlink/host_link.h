// The controller's host-link protocol: one request line, one reply, retries.
//
// Failures are reply texts: empty means no answer (or Esc pending), a text
// beginning with "E" is the controller's error answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hostlink/transaction_observer.h"
#include "serial/operator_stop.h"
#include "serial/port_table.h"

namespace hostlink {

/// Longest wait for one reply, from the start of the read.
inline constexpr int kReadTimeoutMs = 55;
/// Bytes asked for by one read.
inline constexpr std::size_t kReadBytes = 50;
/// Attempts of one transaction.
inline constexpr int kAttempts = 4;

/// The command text with its first "-" number replaced by the 16-bit two's
/// complement, everything behind that number dropped.
std::string RewriteNegativeNumber(std::string_view command);
/// The received bytes without their two terminator bytes (a single byte stays).
std::string CleanReply(std::string_view received);
/// The reply a read's bytes give: cleaned when they end in CR LF or fill the
/// read; empty (no answer) when the reply was cut short, since its last two
/// bytes would be real characters, not the terminator.
std::string ReplyFrom(std::string_view received);
/// A timer reply reduced to its contact character and whatever stands behind
/// the 13th character.
std::string TrimTimerReply(std::string_view reply);
/// True for a request that carries a command out (WR, ST, RS): once it was
/// answered it must not go out again.
bool IsWrite(std::string_view request);
/// True when the bytes read for a write answer it, however damaged: a reply
/// came that is neither empty nor an error answer (a read of a byte that
/// failed its parity check included).
bool WriteAnswered(std::string_view received);

/// Why a poll goes on longer than it should.
enum class PollStall {
  NoAnswer,  // a poll got no answer at all, on a line that is still there
  NotEnded,  // kPollsBeforeStall polls were answered, but not with the awaited state
};
/// Polls after which a poll that keeps getting the other state is said to stall.
inline constexpr int kPollsBeforeStall = 12;

class HostLink {
 public:
  /// The link on the ports of `ports`, stopped by `stop`: the operator's Esc
  /// and the end signals, as the session's keyboard or a check sees them.
  HostLink(serial::PortTable& ports, serial::OperatorStop& stop) : ports_(ports), stop_(stop) {}

  using LossHeard = std::function<void(std::chrono::system_clock::time_point)>;
  /// A wait of some units of about a tenth of a second that the stop ends.
  using Pause = std::function<void(int32_t tenths)>;

  /// Opens the port at 9600 8E1; 0 on success. Every later command goes to
  /// this port. (The caller drops the keys typed before; a stop stands.)
  int OpenLink(int port);
  /// One transaction. The stop is looked for before every request (Esc and
  /// the end signals only, other keys stay queued): nothing is sent while it
  /// stands, nor before a port was opened, nor once the line was lost.
  /// Between attempts, the stop and the end of the operator's side stop the
  /// retries, unless transactions run whole. A write that was answered,
  /// even with a damaged answer, is not sent again; before it is sent again
  /// after no answer, a late answer is waited for.
  std::string SendCommand(std::string_view command);
  /// From now on (`whole`) a transaction, once begun, runs to its end: its
  /// attempts, the grace and the late reply are not cut short by Esc or an
  /// end signal (the exit steps after a stop). Each is bounded by the line's
  /// deadlines, and the stop still keeps the next one from beginning.
  void RunWhole(bool whole);
  std::string CommRequest() { return SendCommand("CR"); }
  std::string SendCQ() { return SendCommand("CQ"); }

  std::string SetRelay(int32_t relay);
  std::string ResetRelay(int32_t relay);
  std::string ReadRelay(int32_t relay);
  std::string ReadTimer(int32_t timer);
  std::string WriteDataWord(uint16_t address, uint16_t value);
  std::string ReadDataWord(uint16_t address);
  /// Polls a relay every 2 units of `pause` until it reads "1" (positive
  /// number) or "0" (relay -n for zero or negative n), or until the stop or
  /// the line is lost. `stalled` hears, once for each kind, that the poll
  /// goes on longer than it should (PollStall).
  void WaitRelay(int32_t relay, const Pause& pause, const std::function<void(PollStall)>& stalled = {});

  /// When the port's line was found lost for good; none while all is well.
  std::optional<std::chrono::system_clock::time_point> LineLostAt() const;
  /// How a wait that sends nothing (the menu's wait for a key) watches the
  /// line; nothing while no line is open or once it is lost.
  serial::LossWatch WatchLine();
  /// Looks whether the line has gone, sending and taking nothing; true once
  /// it is lost (heard once through OnLineLost).
  bool LookAtLine();
  /// Who hears, once, the moment a transaction finds the line lost.
  void OnLineLost(LossHeard heard) { onLineLost_ = std::move(heard); }

  /// Who hears of every finished transaction; none by default.
  void SetObserver(TransactionObserver* observer) { observer_ = observer; }

 private:
  serial::PortTable& ports_;
  serial::OperatorStop& stop_;
  /// True (and told once) when `line` is lost.
  bool Lost(const serial::Port& line);

  int port_ = 0;  // no port until OpenLink: commands then reach no line
  bool whole_ = false;
  TransactionObserver* observer_ = nullptr;
  LossHeard onLineLost_;
  bool lossTold_ = false;
};

}  // namespace hostlink
