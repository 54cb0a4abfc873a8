// The time-of-day clock behind GetTime and the plain Delay.
#pragma once

#include <chrono>
#include <cstdint>

namespace console {

struct TimeOfDay {
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct Date {
  uint16_t year = 0, month = 0, day = 0, dayOfWeek = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// The time of day; advances 18.2 times a second (55 ms ticks).
  virtual TimeOfDay GetTime() = 0;
  virtual Date GetDate() = 0;
  /// How long until GetTime's reading changes next; never zero.
  virtual std::chrono::milliseconds UntilNextTick() = 0;
  /// Sleeps, without looking at the keyboard.
  virtual void Delay(int milliseconds) = 0;
};

}  // namespace console
