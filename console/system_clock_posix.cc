#include "console/system_clock.h"

#include <cerrno>
#include <ctime>

#include "console/tick_clock.h"

namespace console {

namespace {

struct LocalNow {
  std::tm tm{};
  long nanoseconds = 0;
};

LocalNow ReadLocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  LocalNow local;
  localtime_r(&now.tv_sec, &local.tm);
  local.nanoseconds = now.tv_nsec;
  return local;
}

int64_t MsSinceMidnight(const LocalNow& local) {
  return (int64_t{local.tm.tm_hour} * 3600 + local.tm.tm_min * 60 + local.tm.tm_sec) * 1000 +
         local.nanoseconds / 1000000;
}

}  // namespace

TimeOfDay SystemClock::GetTime() { return TickTimeOfDay(MsSinceMidnight(ReadLocalNow())); }

Date SystemClock::GetDate() {
  const LocalNow local = ReadLocalNow();
  return Date{static_cast<uint16_t>(local.tm.tm_year + 1900), static_cast<uint16_t>(local.tm.tm_mon + 1),
              static_cast<uint16_t>(local.tm.tm_mday), static_cast<uint16_t>(local.tm.tm_wday)};
}

std::chrono::milliseconds SystemClock::UntilNextTick() { return UntilNextTickAt(MsSinceMidnight(ReadLocalNow())); }

void SystemClock::Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace console
