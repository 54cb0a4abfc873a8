/*
 * Converts milliseconds since midnight to 18.2 Hz ticks and back, rounding each time down to the
 * first millisecond of its tick.
 */
#include "console/tick_clock.h"

namespace console {

namespace {
constexpr int64_t kMsPerDay = 24LL * 3600 * 1000;
// 18.2 ticks a second: a tick every 10000/182 ms.
constexpr int64_t kTicksNumerator = 182;
constexpr int64_t kMsDenominator = 10000;

// Takes the ceiling of tick*10000/182, the first millisecond that TicksAt maps to this tick: tick
// 1 starts at 55 and tick 2 at 110.
int64_t TickStartMs(int64_t tick) { return (tick * kMsDenominator + kTicksNumerator - 1) / kTicksNumerator; }
}  // namespace

int64_t TicksAt(int64_t msSinceMidnight) { return msSinceMidnight * kTicksNumerator / kMsDenominator; }

TimeOfDay TickTimeOfDay(int64_t msSinceMidnight) {
  const int64_t ms = TickStartMs(TicksAt(msSinceMidnight)) % kMsPerDay;
  TimeOfDay t;
  t.hour = static_cast<uint16_t>(ms / 3600000);
  t.minute = static_cast<uint16_t>(ms / 60000 % 60);
  t.second = static_cast<uint16_t>(ms / 1000 % 60);
  t.hundredths = static_cast<uint16_t>(ms / 10 % 100);
  return t;
}

std::chrono::milliseconds UntilNextTickAt(int64_t msSinceMidnight) {
  // At 100 ms, in tick 1, the next tick starts at 110, so the wait is 10.
  const int64_t next = TickStartMs(TicksAt(msSinceMidnight) + 1);
  const int64_t wait = next - msSinceMidnight;
  return std::chrono::milliseconds(wait > 0 ? wait : 1);
}

}  // namespace console
