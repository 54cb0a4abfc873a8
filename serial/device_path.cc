#include <string>

#include "serial/port.h"
#include "serial/port_mapping.h"

namespace serial {

std::string DevicePathFor(int number) { return MappingFor(number).device; }

}  // namespace serial
