#include <string>

#include "serial/mapping/port_mapping.h"

namespace serial {

std::string SystemDevicePath(int number) { return "/dev/ttyS" + std::to_string(static_cast<long long>(number) - 1); }

}  // namespace serial
