/*
 * Opens a network address through the network device layer and every other path through the host's
 * serial lines.
 */
#include "serial/routing_device.h"

#include "serial/network/network_address.h"

namespace serial {

OpenOutcome RoutingDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) {
  return IsNetworkAddress(path) ? network_.Open(path, settings, stop) : lines_.Open(path, settings, stop);
}

}  // namespace serial
