/*
 * Checks PortTable against a FakeDevice: errno results of failed opens, the range check done
 * before the device is asked, settings passed through, one slot per number, a status kept with a
 * still-open port, and the device path taken from the environment mapping.
 */
#include "serial/port_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/environment_test_support.h"
#include "serial/mapping/port_mapping.h"
#include "serial/testing/fake_port_test_support.h"

namespace serial {
namespace {

class PortTableTest : public testing::Test {
 protected:
  FakeDevice device_;
  PortTable ports_{device_};
};

TEST_F(PortTableTest, AFailedOpenGivesTheErrnoAndLeavesNoPort) {
  const struct {
    int number;
    int error;
  } cases[] = {{3, ENOENT}, {1, EBUSY}, {9, EACCES}};
  for (const auto& c : cases) {
    // Each case gets a fresh device and table, so one number's refusal cannot leak into the next
    // case.
    FakeDevice device;
    // The ENOENT case registers nothing, so opening a path never added to the device must give
    // ENOENT by itself.
    if (c.error != ENOENT) device.Refuse(DevicePathFor(c.number), c.error);
    PortTable ports{device};
    EXPECT_EQ(ports.OpenComPort(c.number, 9600, 'E', 8, 1), c.error) << c.number;
    EXPECT_EQ(ports.Lookup(c.number), nullptr);
  }
}

TEST_F(PortTableTest, NumbersOutsideOneToNineAreRefusedBeforeAnyDeviceIsTouched) {
  for (int number : {0, -1, 10, 128, 129, 65535}) {
    // The path is added so ENODEV can only come from the table's range check; Opened() staying
    // empty shows the device was never asked.
    device_.Add(DevicePathFor(number));
    EXPECT_EQ(ports_.OpenComPort(number, 9600, 'E', 8, 1), ENODEV) << number;
    EXPECT_EQ(ports_.Lookup(number), nullptr);
  }
  EXPECT_TRUE(device_.Opened().empty());
}

TEST_F(PortTableTest, AGoodOpenPassesTheLineSettings) {
  FakePort& line = device_.Add(DevicePathFor(2));
  EXPECT_EQ(ports_.OpenComPort(2, 9600, 'E', 8, 1), 0);
  ASSERT_EQ(device_.Opened().size(), 1u);
  EXPECT_EQ(device_.Opened()[0], DevicePathFor(2));
  EXPECT_EQ(device_.LastSettings().baud, 9600u);
  EXPECT_EQ(device_.LastSettings().parity, 'E');
  EXPECT_EQ(device_.LastSettings().dataBits, 8);
  EXPECT_EQ(device_.LastSettings().stopBits, 1);
  ASSERT_NE(ports_.Lookup(2), nullptr);
  ports_.PurgePort(2);
  EXPECT_EQ(line.Purges(), 1);
}

TEST_F(PortTableTest, AllNinePortsCanBeOpenAtOnceEachUnderItsOwnNumber) {
  std::vector<FakePort*> lines;
  for (int number = PortTable::kFirstUsable; number <= PortTable::kLastUsable; ++number) {
    lines.push_back(&device_.Add(DevicePathFor(number)));
    ASSERT_EQ(ports_.OpenComPort(number, 9600, 'E', 8, 1), 0) << number;
  }
  for (int number = PortTable::kFirstUsable; number <= PortTable::kLastUsable; ++number) {
    ASSERT_NE(ports_.Lookup(number), nullptr) << number;
    ports_.Lookup(number)->Write("to " + std::to_string(number) + "\r");
  }
  for (int number = PortTable::kFirstUsable; number <= PortTable::kLastUsable; ++number) {
    // The same offset as the table's slots: port 9 is lines[8].
    const FakePort& line = *lines[static_cast<std::size_t>(number - PortTable::kFirstUsable)];
    ASSERT_EQ(line.Frames().size(), 1u) << number;
    EXPECT_EQ(line.Frames()[0], "to " + std::to_string(number) + "\r") << number;
  }
}

TEST_F(PortTableTest, SettingsThatCannotBeAppliedGiveTheirStatusAndThePortStaysOpen) {
  // Adding the path with ENOTTY gives a port plus a non-zero status; the table returns the status
  // but keeps the port, which the write then reaches.
  FakePort& line = device_.Add(DevicePathFor(1), ENOTTY);
  EXPECT_EQ(ports_.OpenComPort(1, 9600, 'E', 8, 1), ENOTTY);
  ASSERT_NE(ports_.Lookup(1), nullptr);
  ports_.Lookup(1)->Write("CR\r");
  EXPECT_EQ(line.Frames().size(), 1u);
}

TEST_F(PortTableTest, PurgingAPortThatIsNotOpenDoesNothing) {
  // The path exists but is never opened, so purging it, or numbers out of range, must neither open
  // the device nor create a port.
  device_.Add(DevicePathFor(1));
  ports_.PurgePort(1);
  ports_.PurgePort(0);
  ports_.PurgePort(200);
  EXPECT_EQ(ports_.Lookup(1), nullptr);
  EXPECT_TRUE(device_.Opened().empty());
}

TEST_F(PortTableTest, TheOpenUsesTheMappedDevice) {
  // Mapping COM2 to another path changes what DevicePathFor gives; it is cleared right after the
  // open so later tests see the default path.
  runtime::SetEnvironment("CAROUSEL_COM2", "/dev/pts/42");
  device_.Add("/dev/pts/42");
  EXPECT_EQ(ports_.OpenComPort(2, 9600, 'E', 8, 1), 0);
  runtime::SetEnvironment("CAROUSEL_COM2", nullptr);
  ASSERT_EQ(device_.Opened().size(), 1u);
  EXPECT_EQ(device_.Opened()[0], "/dev/pts/42");
}

}  // namespace
}  // namespace serial
