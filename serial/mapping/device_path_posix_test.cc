#include <gtest/gtest.h>

#include "serial/mapping/port_mapping.h"
#include "serial/port.h"

namespace serial {
namespace {

TEST(DevicePath, ComPortsAreTheSystemSerialLines) {
  EXPECT_EQ(SystemDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(SystemDevicePath(2), "/dev/ttyS1");
  EXPECT_EQ(SystemDevicePath(9), "/dev/ttyS8");
}

}  // namespace
}  // namespace serial
