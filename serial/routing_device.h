// The device layer of the program: a network address (rfc2217://, tcp://)
// goes to the network, any other path to the host's serial lines.
#pragma once

#include <string>

#include "serial/network/network_port.h"
#include "serial/port.h"
#include "serial/tty/host_lines.h"

namespace serial {

class RoutingDevice : public Device {
 public:
  /// The host's serial lines and the network.
  RoutingDevice() : lines_(ownLines_), network_(ownNetwork_) {}
  /// Given device layers, for tests.
  RoutingDevice(Device& lines, Device& network) : lines_(lines), network_(network) {}
  RoutingDevice(const RoutingDevice&) = delete;
  RoutingDevice& operator=(const RoutingDevice&) = delete;

  /// When a host serial line or a network connection opened here was lost,
  /// in one line; empty otherwise.
  std::string LossNotice() const {
    const std::string line = ownLines_.LossNotice();
    return line.empty() ? ownNetwork_.LossNotice() : line;
  }

 protected:
  OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) override;

 private:
  HostLines ownLines_;
  NetworkDevice ownNetwork_;
  Device& lines_;
  Device& network_;
};

}  // namespace serial
