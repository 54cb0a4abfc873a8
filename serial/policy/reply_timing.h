// The link's timing rules as plain values over the times bytes arrive: when a
// read of a reply ends, and how long the line is drained before a new request
// so that a late reply is never taken for another request's answer.
//
// Nothing here touches a device or a clock: the termios port feeds it the
// steady clock, the tests feed it chosen instants.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace serial {

using Instant = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

/// A reply that begins this long after its read's time-out is still that
/// read's answer (a busy controller, a USB adapter's latency timer).
inline constexpr Millis kReplyGrace{20};
/// Longest pause between two bytes of one reply before it counts as ended.
inline constexpr Millis kByteGap{25};
/// Longest a read goes on while bytes keep coming without CR LF.
inline constexpr Millis kLongestRead{600};
/// How long after the last byte heard the drain before a new request waits
/// for the answers still owed by a controller that answers, but slower than
/// the read (its answers to repeated requests queue up behind each other).
inline constexpr Millis kQueuedReplyWait{150};
/// Longest the drain before a new request goes on while bytes keep coming.
inline constexpr Millis kLongestDrain{300};

/// True when the bytes end in the reply terminator CR LF.
bool EndsInCrLf(std::string_view bytes);

/// One read of a reply: collects the bytes and says when to stop waiting.
class ReplyRead {
 public:
  ReplyRead(Instant start, Millis timeout, std::size_t maxBytes)
      : start_(start), timeout_(timeout), maxBytes_(maxBytes) {}

  /// Adds bytes that arrived at `at`. The reply ends at its first CR LF or
  /// when it fills the read: bytes after that, come in the same chunk, are
  /// not its own (a later reply, noise) and are kept apart in Surplus().
  void Take(std::string_view bytes, Instant at);
  /// True once the bytes end in CR LF or fill the read: nothing more to wait for.
  bool Done() const { return EndsInCrLf(bytes_) || bytes_.size() >= maxBytes_; }
  /// When to stop waiting if nothing more comes: the time-out and its grace
  /// for the first byte; once bytes came, also as long as they keep coming.
  Instant Deadline() const;
  std::size_t Room() const { return maxBytes_ - bytes_.size(); }
  const std::string& Bytes() const { return bytes_; }
  /// Bytes taken after the reply had ended, in the order they came.
  const std::string& Surplus() const { return surplus_; }

 private:
  Instant start_;
  Millis timeout_;
  std::size_t maxBytes_;
  Instant last_{};
  std::string bytes_;
  std::string surplus_;
};

/// What the line still owes: requests whose complete reply (CR LF) has not
/// come. Decides how long the purge before a new request drains the line.
class LateReplyGuard {
 public:
  /// A request went out.
  void Wrote() { ++owed_; }
  /// Bytes came in at `at` (read or drained); each CR LF settles one request.
  void Heard(std::string_view bytes, Instant at);
  /// A read with this time-out ended at `at`.
  void ReadEnded(Instant at, Millis timeout);
  /// True while a request is owed its reply: the purge must drain first.
  bool Owed() const { return owed_ > 0; }
  /// When a drain that began at `began` may stop if nothing more comes: one
  /// read's time-out after the last read when the line stayed silent, longer
  /// after the last byte when the controller answers slowly; never later than
  /// kLongestDrain after it began.
  Instant DrainDeadline(Instant began) const;
  /// The line was purged: nothing is owed any more.
  void Cleared();

 private:
  int owed_ = 0;
  bool heard_ = false;      // bytes came since the last purge
  bool lastWasCr_ = false;  // a CR ended the bytes heard so far
  Instant lastByte_{};
  Instant lastReadEnd_{};
  Millis lastTimeout_{0};
};

}  // namespace serial
