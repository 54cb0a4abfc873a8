// What a serial line is made of beneath its reply rules: a transport that
// moves bytes (a tty, a COM handle, a socket, or an in-memory fake), and the
// clock the rules are timed by.
//
// Principles: a transport knows nothing of replies, grace times or late
// answers (serial/policy/reply_line.h owns all of that). It waits for input until a
// deadline, waking also for the operator's stop; it reads what is there,
// writes all it is given, and discards what its driver holds. It never waits
// longer than the deadline it is handed, and it never sleeps for time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "serial/operator_stop.h"
#include "serial/policy/reply_timing.h"
#include "serial/port.h"

namespace serial {

/// The time a line's rules go by: a monotonic instant for the waits and the
/// wall time for the record of a loss.
class LineClock {
 public:
  virtual ~LineClock() = default;
  virtual Instant Now() = 0;
  virtual std::chrono::system_clock::time_point WallNow() = 0;
};

/// What a line that checks parity hands on for a byte that arrived with a
/// parity error. No reply holds it: a reply that does was garbled on the way.
inline constexpr char kParityErrorByte = '\0';

/// The system's steady and wall clocks.
LineClock& SystemLineClock();

/// How often a line without a handle that tells its loss is looked at while
/// nothing reads it: the loss is named within a second.
inline constexpr Millis kLossLookPeriod{500};

/// How a wait of a transport ended.
enum class Waited {
  Ready,     // something to read (or the line's end, which a read then tells)
  Deadline,  // the deadline passed first
  Stopped,   // the operator's stop came (OperatorStop::Requested said so)
};

/// What one read of a transport took.
struct Received {
  std::size_t bytes = 0;
  bool lost = false;  // the line is gone for good: the device, or the connection
};

/// How writing all the bytes ended.
enum class Sent { All, Refused, Lost, Stopped };

/// What discarding the driver's buffers threw away.
struct Discarded {
  std::size_t bytes = 0;  // input bytes dropped, as far as the driver tells
  bool lost = false;
};

/// A line's bytes moved by one kind of device. Closed when destroyed.
class LineTransport {
 public:
  virtual ~LineTransport() = default;
  /// Waits until input can be read, the deadline passes, or `stop` is
  /// requested (its wake handles are watched and Requested asked when one is
  /// signalled). A deadline already passed still looks once.
  virtual Waited WaitForInput(Instant deadline, OperatorStop& stop) = 0;
  /// Waits for nothing but the deadline and `stop`: a lost line's time-out.
  virtual Waited Idle(Instant deadline, OperatorStop& stop) = 0;
  /// Reads at most `most` bytes of what is there now, without waiting.
  virtual Received Read(char* into, std::size_t most) = 0;
  /// Writes all the bytes, waiting for room until the deadline or the stop.
  virtual Sent WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) = 0;
  /// Throws away what the driver holds in both directions (over rfc2217
  /// the server's port too).
  virtual Discarded Discard() = 0;
  /// How to see the line go while nothing reads it; nothing by default.
  virtual LossWatch WatchForLoss() { return {}; }
  /// True when the line is gone for good (hung up, in error, its connection
  /// closed); looks without waiting and takes no byte.
  virtual bool Gone() { return false; }
};

}  // namespace serial
