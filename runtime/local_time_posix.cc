#include <time.h>

#include "runtime/local_time.h"

namespace runtime {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

long UtcOffsetSeconds(const std::tm& local, std::time_t) { return local.tm_gmtoff; }

}  // namespace runtime
