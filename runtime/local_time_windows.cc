#include <time.h>

#include "runtime/local_time.h"

namespace runtime {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

long UtcOffsetSeconds(const std::tm& local, std::time_t when) {
  // The C runtime's %z is a zone name here: the offset is the local time
  // read as UTC, less the moment.
  std::tm asUtc = local;
  return static_cast<long>(_mkgmtime(&asUtc) - when);
}

}  // namespace runtime
