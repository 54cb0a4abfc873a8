// The computer's local time of day, read as the 18.2 Hz clock of the runtime
// (system_clock_posix.cc on POSIX systems, system_clock_windows.cc on Windows).
#pragma once

#include "console/clock.h"

namespace console {

class SystemClock : public Clock {
 public:
  /// Local time, moved back to its 55 ms tick.
  TimeOfDay GetTime() override;
  /// Local date; dayOfWeek 0 is Sunday.
  Date GetDate() override;
  std::chrono::milliseconds UntilNextTick() override;
  /// Sleeps the milliseconds, also when signals interrupt the sleep.
  void Delay(int milliseconds) override;
};

}  // namespace console
