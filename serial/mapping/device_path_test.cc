#include <gtest/gtest.h>

#include <string>

#include "runtime/environment_test_support.h"
#include "serial/mapping/port_mapping.h"
#include "serial/port.h"

namespace serial {
namespace {

TEST(DevicePath, TheEnvironmentNamesAnyDeviceElseThePlatformsOwnServes) {
  const struct {
    int number;
    const char* variable;  // null: unset
    std::string path;
  } cases[] = {
      {1, nullptr, SystemDevicePath(1)},
      {9, nullptr, SystemDevicePath(9)},
      {1, "/dev/pts/7", "/dev/pts/7"},
      {2, "\\\\.\\COM12", "\\\\.\\COM12"},
      {3, "rfc2217://10.0.0.5:2217", "rfc2217://10.0.0.5:2217"},
      {3, "", SystemDevicePath(3)},
  };
  for (const auto& c : cases) {
    const std::string name = "CAROUSEL_COM" + std::to_string(c.number);
    runtime::SetEnvironment(name, c.variable);
    EXPECT_EQ(DevicePathFor(c.number), c.path) << name;
    runtime::SetEnvironment(name, nullptr);
  }
}

}  // namespace
}  // namespace serial
