#include "console/system_clock.h"

#include <windows.h>

#include "console/tick_clock.h"

namespace console {

namespace {

int64_t MsSinceMidnight(const SYSTEMTIME& now) {
  return (int64_t{now.wHour} * 3600 + now.wMinute * 60 + now.wSecond) * 1000 + now.wMilliseconds;
}

int64_t MsSinceMidnightNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return MsSinceMidnight(now);
}

}  // namespace

TimeOfDay SystemClock::GetTime() { return TickTimeOfDay(MsSinceMidnightNow()); }

Date SystemClock::GetDate() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return Date{now.wYear, now.wMonth, now.wDay, now.wDayOfWeek};
}

std::chrono::milliseconds SystemClock::UntilNextTick() { return UntilNextTickAt(MsSinceMidnightNow()); }

void SystemClock::Delay(int milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace console
