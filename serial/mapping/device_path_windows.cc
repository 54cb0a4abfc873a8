#include <string>

#include "serial/mapping/port_mapping.h"

namespace serial {

// The device namespace reaches every COM port, also those above 9.
std::string SystemDevicePath(int number) { return "\\\\.\\COM" + std::to_string(number); }

}  // namespace serial
