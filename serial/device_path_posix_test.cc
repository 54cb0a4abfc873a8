#include <gtest/gtest.h>

#include <string>

#include "runtime/environment.h"
#include "serial/port.h"

namespace serial {
namespace {

TEST(DevicePath, ComPortsMapToTheEnvironmentOrToTheSystemSerialLines) {
  const struct {
    int number;
    const char* variable;  // null: unset
    const char* path;
  } cases[] = {
      {1, nullptr, "/dev/ttyS0"},
      {2, nullptr, "/dev/ttyS1"},
      {9, nullptr, "/dev/ttyS8"},
      {1, "/dev/pts/7", "/dev/pts/7"},
      {2, "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {3, "", "/dev/ttyS2"},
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
