#include "serial/mapping/port_mapping.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/environment_test_support.h"
#include "serial/port.h"

namespace serial {
namespace {

EnvironmentLookup EnvironmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

PortsFiles Files(const char* user, const char* machine) {
  PortsFiles files;
  files.user = ParsePortsFile("/home/tess/.config/carousel-service/ports", user).file;
  files.machine = ParsePortsFile("/etc/carousel-service/ports", machine).file;
  return files;
}

TEST(PortMapping, TheEnvironmentComesFirstThenTheUsersFileThenTheMachinesThenTheDefault) {
  const PortsFiles files = Files("COM1 = /dev/ttyUSB0\nCOM2 = /dev/ttyUSB1\n",
                                 "# the lab's adapters\nCOM1 = /dev/ttyACM0\nCOM2 = /dev/ttyACM1\nCOM3 = tcp://lab:4001\n");
  const EnvironmentLookup environment = EnvironmentOf({{"CAROUSEL_COM1", "/tmp/com1"}, {"CAROUSEL_COM4", ""}});
  const struct {
    int number;
    std::string device;
    MappingSource source;
    std::string origin;
  } cases[] = {
      {1, "/tmp/com1", MappingSource::Environment, "CAROUSEL_COM1"},
      {2, "/dev/ttyUSB1", MappingSource::UserFile, "/home/tess/.config/carousel-service/ports line 2"},
      {3, "tcp://lab:4001", MappingSource::MachineFile, "/etc/carousel-service/ports line 4"},
      // An empty variable names nothing, as before the files.
      {4, SystemDevicePath(4), MappingSource::Default, "the default"},
      {9, SystemDevicePath(9), MappingSource::Default, "the default"},
  };
  for (const auto& c : cases) {
    const PortMapping mapping = MapPort(c.number, environment, files);
    EXPECT_EQ(mapping.number, c.number);
    EXPECT_EQ(mapping.device, c.device) << c.number;
    EXPECT_EQ(mapping.source, c.source) << c.number;
    EXPECT_EQ(mapping.Origin(), c.origin) << c.number;
  }
}

TEST(PortMapping, TheFilesInUseServeDevicePathForBehindTheEnvironment) {
  UsePortsFiles(Files("COM5 = /dev/serial/by-id/usb-carousel\n", "COM6 = rfc2217://lab:2217\n"));
  EXPECT_EQ(DevicePathFor(5), "/dev/serial/by-id/usb-carousel");
  EXPECT_EQ(MappingFor(6).source, MappingSource::MachineFile);
  EXPECT_EQ(DevicePathFor(7), SystemDevicePath(7));
  runtime::SetEnvironment("CAROUSEL_COM5", "/tmp/com5");
  EXPECT_EQ(DevicePathFor(5), "/tmp/com5");
  runtime::SetEnvironment("CAROUSEL_COM5", nullptr);
  UsePortsFiles({});
  EXPECT_EQ(DevicePathFor(5), SystemDevicePath(5));
}

}  // namespace
}  // namespace serial
