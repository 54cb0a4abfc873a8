// --list-ports: the nine COM ports with their devices and where each mapping
// comes from, then the serial lines no port maps, each with the line of a
// ports file that would map it. It looks, and sends nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "serial/mapping/port_discovery.h"
#include "serial/mapping/port_mapping.h"

namespace app {

/// What the listing is made of; the platform's own by default (ListPorts).
struct PortSurvey {
  serial::PortsFileLocations locations;
  serial::PortsFiles files;
  std::vector<serial::PortMapping> mappings;  // COM1 to COM9
  std::vector<std::string> present;           // PresentSerialDevices
  std::function<serial::DeviceState(const std::string&)> inspect;
  std::function<std::string(const std::string&)> identity;
};

/// The listing's text (UTF-8, control characters made visible).
std::string PortListing(const PortSurvey& survey);

/// Prints the listing of this machine on standard output; the exit status.
int ListPorts();

}  // namespace app
