// An in-memory line for tests, under the real reply rules: bytes arrive at
// chosen instants of a manual clock, which moves only when the line waits
// (or when told). Nothing sleeps: a wait jumps to the next arrival, the
// operator's stop, or its deadline, whichever is first.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "serial/policy/line_transport.h"

namespace serial {

/// The instants a fake line goes by; the wall time runs along from a fixed
/// start (12 Dec 2026, 10:00 UTC).
class ManualLineClock : public LineClock {
 public:
  Instant Now() override { return now_; }
  std::chrono::system_clock::time_point WallNow() override;
  /// Milliseconds since the clock began.
  int64_t Ms() const { return std::chrono::duration_cast<Millis>(now_ - Instant{}).count(); }
  /// The instant `ms` milliseconds after the clock began.
  static Instant At(int64_t ms) { return Instant{} + Millis(ms); }
  void AdvanceTo(Instant at) {
    if (at > now_) now_ = at;
  }
  void Advance(Millis by) { now_ += by; }

 private:
  Instant now_{};
};

class FakeTransport : public LineTransport {
 public:
  explicit FakeTransport(ManualLineClock& clock) : clock_(clock) {}

  /// Bytes that arrive at `at` (now when not given).
  void Arrive(std::string bytes, std::optional<Instant> at = std::nullopt);
  /// `chunk` arrives every `every` from `from` on, without end.
  void Flood(std::string chunk, Instant from, Millis every);
  /// The far end goes away at `at` (now when not given): from then on every
  /// read, write and discard says the line is lost.
  void Lose(std::optional<Instant> at = std::nullopt);
  /// The operator's stop comes at `at`: a wait that reaches it wakes, and
  /// Stop() says it is requested from then on.
  void StopAt(Instant at) { stopAt_ = at; }
  /// The stop of this fake line's operator (see StopAt).
  OperatorStop& Stop() { return stop_; }
  /// Runs for every write with the bytes written.
  void OnWrite(std::function<void(std::string_view)> onWrite) { onWrite_ = std::move(onWrite); }

  /// Every byte written so far.
  const std::string& Written() const { return written_; }
  /// Bytes that have arrived and were neither read nor discarded.
  std::size_t Waiting() const;
  int Discards() const { return discards_; }

  Waited WaitForInput(Instant deadline, OperatorStop& stop) override;
  Waited Idle(Instant deadline, OperatorStop& stop) override;
  Received Read(char* into, std::size_t most) override;
  Sent WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) override;
  Discarded Discard() override;
  /// Looked at every kLossLookPeriod: an in-memory line has no handle to watch.
  LossWatch WatchForLoss() override { return LossWatch{{}, kLossLookPeriod}; }
  bool Gone() override { return Lost(); }

 private:
  class ScheduledStop : public OperatorStop {
   public:
    explicit ScheduledStop(FakeTransport& line) : line_(line) {}
    std::vector<std::intptr_t> WakeHandles() override { return {}; }
    bool Requested() override { return line_.stopAt_ && line_.clock_.Now() >= *line_.stopAt_; }

   private:
    FakeTransport& line_;
  };

  bool Lost() const { return lostAt_ && clock_.Now() >= *lostAt_; }
  /// Moves due flood chunks into the arrivals.
  void Due();
  /// Jumps to the first of the next arrival, the loss and the stop, or to
  /// the deadline when that comes first; true when woken before it.
  bool JumpToNext(Instant deadline, bool forInput);

  ManualLineClock& clock_;
  std::deque<std::pair<Instant, std::string>> arrivals_;  // in order of arrival
  std::string floodChunk_;
  Instant floodNext_{};
  Millis floodEvery_{0};
  std::optional<Instant> lostAt_;
  std::optional<Instant> stopAt_;
  ScheduledStop stop_{*this};
  std::function<void(std::string_view)> onWrite_;
  std::string written_;
  int discards_ = 0;
};

}  // namespace serial
