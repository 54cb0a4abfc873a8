#include <string>

#include "serial/port.h"

namespace serial {

std::string SystemDevicePath(int number) { return "/dev/ttyS" + std::to_string(static_cast<long long>(number) - 1); }

}  // namespace serial
