// The 18.2 Hz tick arithmetic of the time-of-day clock, shared by the real
// clocks and the tests' manual clock (console/manual_clock_test_support.h).
#pragma once

#include <chrono>
#include <cstdint>

#include "console/clock.h"

namespace console {

/// The time of day shown at `msSinceMidnight`, moved back to its 55 ms tick.
TimeOfDay TickTimeOfDay(int64_t msSinceMidnight);
/// Milliseconds from `msSinceMidnight` until the next tick; at least 1.
std::chrono::milliseconds UntilNextTickAt(int64_t msSinceMidnight);
/// Ticks elapsed since midnight.
int64_t TicksAt(int64_t msSinceMidnight);

}  // namespace console
