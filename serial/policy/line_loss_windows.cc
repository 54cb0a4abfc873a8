/*
 * Converts a time_t to local calendar time with Windows' localtime_s.
 */
#include <time.h>

#include "serial/policy/line_loss.h"

namespace serial {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace serial
