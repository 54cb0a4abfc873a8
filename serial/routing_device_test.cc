/*
 * Checks that RoutingDevice splits opens between two FakeDevices by path, using each one's record
 * of opened paths and the status it returns.
 */
#include "serial/routing_device.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "serial/testing/fake_port_test_support.h"

namespace serial {
namespace {

TEST(RoutingDevice, NetworkAddressesGoToTheNetworkAndEverythingElseToTheSerialLines) {
  FakeDevice lines;
  FakeDevice network;
  lines.Add("/dev/ttyS0");
  network.Add("rfc2217://lab:2217");
  network.Add("tcp://lab:4001", EINVAL);
  RoutingDevice device(lines, network);
  const LineSettings link{9600, 'E', 8, 1};

  EXPECT_EQ(device.Open("/dev/ttyS0", link).status, 0);
  EXPECT_EQ(device.Open("rfc2217://lab:2217", link).status, 0);
  EXPECT_EQ(device.Open("tcp://lab:4001", link).status, EINVAL);
  EXPECT_EQ(device.Open("/tmp/tcp://x:1", link).status, ENOENT);
  EXPECT_EQ(lines.Opened(), (std::vector<std::string>{"/dev/ttyS0", "/tmp/tcp://x:1"}));
  EXPECT_EQ(network.Opened(), (std::vector<std::string>{"rfc2217://lab:2217", "tcp://lab:4001"}));
}

}  // namespace
}  // namespace serial
