#include "serial/port_table.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"
#include "serial/fake_port.h"

namespace serial {
namespace {

TEST(PortTable, RefusesNumbersOutsideOneToNineWithTheFailedOpenMessage) {
  console::ManualClock clock;
  console::FakeConsole screen{clock};
  FakeDevice device;
  PortTable ports{device, screen};
  for (int number : {0, 10, 128, 65535, -1}) {
    screen.TypeChar('x');
    EXPECT_NE(ports.OpenComPort(number, 9600, 'E', 8, 1), 0);
    EXPECT_EQ(ports.Lookup(number), nullptr);
  }
  EXPECT_TRUE(device.Opened().empty());
  EXPECT_NE(screen.Transcript().find("Invalid Port Number: 128   E"), std::string::npos);
}

}  // namespace
}  // namespace serial
