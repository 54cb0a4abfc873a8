/*
 * Converts a time_t to local calendar time with the reentrant POSIX call.
 */
#include <time.h>

#include "serial/policy/line_loss.h"

namespace serial {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace serial
