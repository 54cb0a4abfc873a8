/*
 * Checks that a communication request on a fake port goes out as a single frame "CR\r", and that
 * the responder's "CC\r\n" comes back as "CC".
 */
#include "link/host_link.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"
#include "serial/fake_port.h"

namespace hostlink {
namespace {

TEST(HostLink, CommunicationRequestGoesOutAsThreeBytes) {
  console::ManualClock clock;
  console::FakeConsole screen{clock};
  console::Keyboard keyboard{screen, clock};
  serial::FakeDevice device;
  serial::FakePort& port = device.Add(serial::DevicePathFor(1));
  port.SetResponder([](const std::string&) { return std::string("CC\r\n"); });
  serial::PortTable ports{device, screen};
  HostLink link{ports, keyboard};
  ASSERT_EQ(link.OpenLink(1), 0);
  EXPECT_EQ(link.CommRequest(1), "CC");
  // One frame shows the first valid reply ended the attempts.
  ASSERT_EQ(port.Frames().size(), 1u);
  EXPECT_EQ(port.Frames()[0], "CR\r");
}

}  // namespace
}  // namespace hostlink
