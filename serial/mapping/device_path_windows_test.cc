#include <gtest/gtest.h>

#include "serial/mapping/port_mapping.h"
#include "serial/port.h"

namespace serial {
namespace {

TEST(DevicePath, ComPortsAreInTheDeviceNamespace) {
  EXPECT_EQ(SystemDevicePath(1), "\\\\.\\COM1");
  EXPECT_EQ(SystemDevicePath(2), "\\\\.\\COM2");
  EXPECT_EQ(SystemDevicePath(9), "\\\\.\\COM9");
}

}  // namespace
}  // namespace serial
