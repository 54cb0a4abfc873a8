/*
 * Tests LockingDevice over a FakeDevice in a scratch folder made fresh for each test. They cover a
 * lock taken while the line is open, a line refused because a live process or an unreadable lock
 * file holds it, a lock given back on a failed open, a lock kept when only the settings failed, a
 * missing lock folder, and network addresses passing through. Lock files are checked on disk with
 * lstat.
 */
#include "serial/tty/locking_device_posix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "serial/testing/fake_port_test_support.h"

namespace serial {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a lock file that is a symbolic link counts as present even
  // when its target is missing.
  return lstat(path.c_str(), &info) == 0;
}

/// The fake lines behind their locks, in a scratch lock folder; the devices
/// are files, so that they have real paths.
class LockingDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX of this array in place, so scratch_ is copied from it only after
    // the call succeeds.
    char pattern[] = "/tmp/locking-device-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    folder_ = scratch_ + "/lock";
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    device_ = scratch_ + "/ttyUSB0";
    // An empty regular file gives the device a real path; the bytes themselves come from the
    // FakeDevice registered under the same path.
    std::ofstream(device_) << "";
    lockPath_ = folder_ + "/" + LockFileName(device_);
    lines_.Add(device_);
  }
  // The single quotes hold the whole mkdtemp path, which contains no quote, as one argument to rm.
  void TearDown() override { std::system(("rm -rf '" + scratch_ + "'").c_str()); }

  std::string scratch_, folder_, device_, lockPath_;
  FakeDevice lines_;
  std::vector<std::string> reports_;
};

TEST_F(LockingDeviceTest, ALineIsLockedWhileItIsOpenAndTheLockGoesAfterItsClose) {
  LockingDevice device(lines_, folder_);
  device.OnReport([this](const LockReport& report) { reports_.push_back(report.event + ": " + report.detail); });
  OpenOutcome outcome = device.Open(device_, LineSettings{});
  ASSERT_NE(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(Exists(lockPath_));
  EXPECT_THAT(reports_, ElementsAre("line locked: lock file " + lockPath_ + " for " + device_));
  // The port works through its lock.
  EXPECT_TRUE(outcome.port->Write("CR\r"));
  // Destroying the port destroys the LockedPort, which closes the line and then releases the lock,
  // so the file must be gone at once.
  outcome.port.reset();
  EXPECT_FALSE(Exists(lockPath_));
  EXPECT_TRUE(device.RefusalNotice().empty());
}

TEST_F(LockingDeviceTest, ALineAnotherProgramHoldsIsLeftUntouchedWithBusy) {
  // The parent process outlives the test, so the lock names a process that is alive and the line
  // counts as held.
  const pid_t holder = getppid();  // alive for as long as the test runs
  std::ofstream(lockPath_) << LockText(holder);
  LockingDevice device(lines_, folder_);
  std::vector<LockReport> reports;
  device.OnReport([&](const LockReport& report) { reports.push_back(report); });
  const OpenOutcome outcome = device.Open(device_, LineSettings{});
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, EBUSY);
  EXPECT_TRUE(lines_.Opened().empty()) << "the line is never opened";
  const std::string notice = device_ + " is in use by process " + std::to_string(holder) + " (lock file " + lockPath_ +
                             "); it was left alone.";
  EXPECT_EQ(device.RefusalNotice(), notice);
  EXPECT_EQ(device.RefusedHolder(), holder);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].event, "line in use");
  EXPECT_EQ(reports[0].detail, notice);
  EXPECT_EQ(reports[0].pid, holder);
}

// No process to ask to let go: the notice says what the lock file is and
// what the operator can do about it.
TEST_F(LockingDeviceTest, ALockThatNamesNoProcessIsSaidAsSuchWithItsPathAndWhatToDo) {
  const struct {
    const char* kind;
    std::string text;
    std::string why;
  } cases[] = {
      {"empty", "", "names no process"},
      {"garbage", "hello\n", "names no process"},
  };
  // Each case writes over the lock file and builds a fresh LockingDevice but shares lines_, so an
  // empty Opened() at the end shows that no case opened the line.
  for (const auto& c : cases) {
    std::ofstream(lockPath_) << c.text;
    LockingDevice device(lines_, folder_);
    std::vector<LockReport> reports;
    device.OnReport([&](const LockReport& report) { reports.push_back(report); });
    const OpenOutcome outcome = device.Open(device_, LineSettings{});
    EXPECT_EQ(outcome.status, EBUSY) << c.kind;
    EXPECT_EQ(device.RefusalNotice(), device_ + " is locked by a lock file that " + c.why + " (" + lockPath_ +
                                          "); it was left alone. Once sure that no program uses the line, remove "
                                          "the lock file.")
        << c.kind;
    EXPECT_EQ(device.RefusedHolder(), 0) << c.kind;
    ASSERT_FALSE(reports.empty()) << c.kind;
    EXPECT_EQ(reports.back().detail, device.RefusalNotice()) << c.kind;
    EXPECT_TRUE(lines_.Opened().empty()) << c.kind;
  }
}

TEST_F(LockingDeviceTest, ALineThatDoesNotOpenGivesItsLockBack) {
  // The lock is taken before the fake open fails with EACCES; the lock file must be gone
  // afterwards.
  lines_.Refuse(device_, EACCES);
  LockingDevice device(lines_, folder_);
  const OpenOutcome outcome = device.Open(device_, LineSettings{});
  EXPECT_EQ(outcome.status, EACCES);
  EXPECT_FALSE(Exists(lockPath_));
}

TEST_F(LockingDeviceTest, ALineWhoseSettingsFailedKeepsItsLockWhileOpen) {
  FakeDevice lines;
  // Registering the device with EINVAL gives a port whose status is non-zero, as after settings
  // that could not be applied.
  lines.Add(device_, EINVAL);
  LockingDevice device(lines, folder_);
  OpenOutcome outcome = device.Open(device_, LineSettings{});
  ASSERT_NE(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, EINVAL);
  EXPECT_TRUE(Exists(lockPath_));
  outcome.port.reset();
  EXPECT_FALSE(Exists(lockPath_));
}

TEST_F(LockingDeviceTest, WithoutALockFolderTheLineIsUsedAndTheLogIsTold) {
  LockingDevice device(lines_, scratch_ + "/missing");
  std::vector<LockReport> reports;
  device.OnReport([&](const LockReport& report) { reports.push_back(report); });
  const OpenOutcome outcome = device.Open(device_, LineSettings{});
  EXPECT_NE(outcome.port, nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].event, "lock file");
  EXPECT_THAT(reports[0].detail, HasSubstr("is missing"));
}

TEST_F(LockingDeviceTest, NetworkAddressesPassThroughWithoutALock) {
  FakeDevice lines;
  lines.Add("rfc2217://lab:2217");
  LockingDevice device(lines, folder_);
  std::vector<LockReport> reports;
  device.OnReport([&](const LockReport& report) { reports.push_back(report); });
  EXPECT_NE(device.Open("rfc2217://lab:2217", LineSettings{}).port, nullptr);
  EXPECT_TRUE(reports.empty());
  // test -z on the output of ls -A exits with 0 only when the lock folder is empty, so no lock
  // file was made for the address.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + folder_ + "')\"").c_str()), 0);
}

}  // namespace
}  // namespace serial
