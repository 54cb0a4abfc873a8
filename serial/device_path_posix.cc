#include <string>

#include "serial/port.h"

namespace serial {

std::string SystemDevicePath(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

}  // namespace serial
