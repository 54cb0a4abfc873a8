#include "serial/routing_device.h"

#include "serial/network_address.h"

namespace serial {

OpenOutcome RoutingDevice::Open(const std::string& path, const LineSettings& settings) {
  return IsNetworkAddress(path) ? network_.Open(path, settings) : lines_.Open(path, settings);
}

}  // namespace serial
