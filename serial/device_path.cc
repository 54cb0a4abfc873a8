#include <cstdlib>
#include <string>

#include "serial/port.h"

namespace serial {

std::string DevicePathFor(int number) {
  const std::string variable = "CAROUSEL_COM" + std::to_string(number);
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') return path;
  return SystemDevicePath(number);
}

}  // namespace serial
