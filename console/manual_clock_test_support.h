// The tests' clock: it moves only when told, on the same 18.2 Hz ticks as
// the real clocks.
#pragma once

#include <chrono>
#include <cstdint>

#include "console/clock.h"
#include "console/tick_clock.h"

namespace console {

/// A clock that moves only when told.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t startMsSinceMidnight = 10LL * 3600 * 1000) : nowMs_(startMsSinceMidnight) {}

  TimeOfDay GetTime() override { return TickTimeOfDay(nowMs_); }
  Date GetDate() override { return date_; }
  std::chrono::milliseconds UntilNextTick() override { return UntilNextTickAt(nowMs_); }
  void Delay(int milliseconds) override {
    if (milliseconds > 0) Advance(milliseconds);
    delays_ += milliseconds;
  }

  void Advance(int64_t ms) { nowMs_ += ms; }
  int64_t NowMs() const { return nowMs_; }
  int64_t Ticks() const { return TicksAt(nowMs_); }
  int64_t DelayedMs() const { return delays_; }
  void SetDate(Date date) { date_ = date; }

 private:
  int64_t nowMs_;
  int64_t delays_ = 0;
  Date date_{2026, 12, 12, 6};
};

}  // namespace console
