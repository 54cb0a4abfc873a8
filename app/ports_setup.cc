/*
 * Reads the ports files named for this platform and environment and installs them with
 * UsePortsFiles; on a fault it prints the refusal and returns kMalformedPortsFile, and neither
 * file is installed.
 */
#include "app/ports_setup.h"

#include "app/command_line.h"
#include "serial/mapping/port_mapping.h"

namespace app {

std::optional<int> UsePortsFilesOrRefuse() {
  serial::LoadedPortsFiles loaded =
      serial::ReadPortsFiles(serial::PlatformPortsFiles(serial::ProcessEnvironment()));
  if (loaded.fault) {
    PrintText(stderr, "carousel-service: " + loaded.fault->Message() + "\n");
    return kMalformedPortsFile;
  }
  serial::UsePortsFiles(std::move(loaded.files));
  return std::nullopt;
}

}  // namespace app
