#include <gtest/gtest.h>

#include <string>

#include "runtime/environment.h"
#include "serial/port.h"

namespace serial {
namespace {

TEST(DevicePath, ComPortsMapToTheEnvironmentOrToTheDeviceNamespace) {
  const struct {
    int number;
    const char* variable;  // null: unset
    const char* path;
  } cases[] = {
      {1, nullptr, "\\\\.\\COM1"},
      {2, nullptr, "\\\\.\\COM2"},
      {9, nullptr, "\\\\.\\COM9"},
      {1, "\\\\.\\COM7", "\\\\.\\COM7"},
      {2, "\\\\.\\COM12", "\\\\.\\COM12"},
      {3, "", "\\\\.\\COM3"},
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
