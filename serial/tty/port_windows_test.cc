#include "serial/tty/port_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "serial/policy/line_wait_windows.h"
#include "serial/policy/reply_line.h"
#include "serial/testing/event_stop_test_support_windows.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;

const LineSettings kLink{9600, 'E', 8, 1};

/// What the driver of one line does: the bytes it has for reading, the
/// error each kind of call fails with (0: it succeeds), and what was done.
struct FakeDriver {
  std::string input;
  std::string written;
  DWORD timeoutsError = 0, readError = 0, writeError = 0, purgeError = 0, statusError = 0;
  int calls = 0;  // of any kind

  /// Every call fails with `error` from now on, as when the device is pulled out.
  void FailEverything(DWORD error) { timeoutsError = readError = writeError = purgeError = statusError = error; }
};

/// The Win32 calls on the fake driver. A read takes what input there is at
/// once, possibly nothing; a wait for a byte ends at once when input is
/// there, else at its deadline, as the driver's does when nothing comes.
class FakeCalls : public CommCalls {
 public:
  explicit FakeCalls(FakeDriver& driver) : driver_(driver) {}
  DWORD SetTimeouts(const COMMTIMEOUTS&) override { return Call(driver_.timeoutsError); }
  DWORD WaitForByte(Instant deadline, OperatorStop& stop, Waited& waited) override {
    waited = Waited::Ready;
    if (const DWORD error = Call(driver_.readError); error != 0) return error;
    if (driver_.input.empty()) waited = WaitForHandle(nullptr, deadline, stop);
    return 0;
  }
  DWORD Read(char* buffer, DWORD size, DWORD& got) override {
    got = 0;
    if (const DWORD error = Call(driver_.readError); error != 0) return error;
    got = static_cast<DWORD>(std::min<std::size_t>(size, driver_.input.size()));
    driver_.input.copy(buffer, got);
    driver_.input.erase(0, got);
    return 0;
  }
  DWORD Write(const char* bytes, DWORD size, DWORD& written, Instant, OperatorStop&, Waited& waited) override {
    written = 0;
    waited = Waited::Ready;
    if (const DWORD error = Call(driver_.writeError); error != 0) return error;
    driver_.written.append(bytes, size);
    written = size;
    return 0;
  }
  DWORD Purge() override {
    if (const DWORD error = Call(driver_.purgeError); error != 0) return error;
    driver_.input.clear();
    return 0;
  }
  DWORD CheckStatus() override { return Call(driver_.statusError); }
  DWORD Queued(DWORD& bytes) override {
    bytes = 0;
    if (const DWORD error = Call(driver_.statusError); error != 0) return error;
    bytes = static_cast<DWORD>(driver_.input.size());
    return 0;
  }

 private:
  DWORD Call(DWORD error) {
    ++driver_.calls;
    return error;
  }
  FakeDriver& driver_;
};

/// The reply line over the COM transport on the fake driver; its losses noted in `loss`.
struct FakeComLine : ReplyLine {
  FakeComLine(FakeDriver& driver, std::shared_ptr<LineLoss> loss)
      : ReplyLine(std::make_unique<ComTransport>(std::make_unique<FakeCalls>(driver))) {
    WatchLoss(std::move(loss));
  }
  bool Lost() const { return LostAt().has_value(); }
};

class WindowsLineLoss : public ::testing::Test {
 protected:
  FakeDriver driver_;
  std::shared_ptr<LineLoss> loss_ = std::make_shared<LineLoss>();
  FakeComLine port_{driver_, loss_};
};

TEST_F(WindowsLineLoss, AHealthyLineIsReadAndWrittenAndLosesNothing) {
  ASSERT_TRUE(port_.Write("CR\r"));
  EXPECT_EQ(driver_.written, "CR\r");
  driver_.input = "CC\r\n";
  EXPECT_EQ(port_.Read(50, 55ms), "CC\r\n");
  port_.Purge();
  EXPECT_EQ(port_.Read(50, 1ms), "");  // silence
  EXPECT_FALSE(port_.Lost());
  EXPECT_EQ(loss_->at, std::nullopt);
}

TEST_F(WindowsLineLoss, AnyCallThatSaysTheDeviceIsGoneNotesTheLossWithItsTime) {
  const struct {
    const char* name;
    DWORD FakeDriver::*error;
    DWORD code;
  } cases[] = {
      {"ReadFile", &FakeDriver::readError, ERROR_DEVICE_REMOVED},
      {"ReadFile", &FakeDriver::readError, ERROR_ACCESS_DENIED},
      {"WriteFile", &FakeDriver::writeError, ERROR_BAD_COMMAND},
      {"WriteFile", &FakeDriver::writeError, ERROR_NOT_READY},
      // A read that comes back empty at once, the status then failing.
      {"ClearCommError", &FakeDriver::statusError, ERROR_GEN_FAILURE},
      {"ClearCommError", &FakeDriver::statusError, ERROR_NOT_READY},
      {"SetCommTimeouts", &FakeDriver::timeoutsError, ERROR_INVALID_HANDLE},
      {"PurgeComm", &FakeDriver::purgeError, ERROR_OPERATION_ABORTED},
  };
  for (const auto& c : cases) {
    FakeDriver driver;
    auto loss = std::make_shared<LineLoss>();
    FakeComLine port(driver, loss);
    driver.*c.error = c.code;
    const auto before = SystemClock::now();
    port.Purge();
    (void)port.Write("RD 2\r");
    (void)port.Read(50, 1ms);
    const auto after = SystemClock::now();
    EXPECT_TRUE(port.Lost()) << c.name << " " << c.code;
    ASSERT_TRUE(loss->at.has_value()) << c.name << " " << c.code;
    EXPECT_GE(*loss->at, before);
    EXPECT_LE(*loss->at, after);
  }
}

// While nothing reads the line (the menu waits for a key) it is looked at
// twice a second: a status that says the device is gone is its loss, taking
// no byte of what came.
TEST_F(WindowsLineLoss, ALookAtTheLinesStatusFindsItsLossWithoutARead) {
  const LossWatch watch = port_.WatchForLoss();
  EXPECT_TRUE(watch.handles.empty());
  EXPECT_EQ(watch.lookEvery, kLossLookPeriod);
  driver_.input = "1\r\n";  // a late reply nobody reads
  EXPECT_FALSE(port_.LookForLoss());
  EXPECT_EQ(driver_.input, "1\r\n");
  driver_.statusError = ERROR_INVALID_PARAMETER;  // a failure that is no loss
  EXPECT_FALSE(port_.LookForLoss());
  const auto before = SystemClock::now();
  driver_.statusError = ERROR_DEVICE_REMOVED;
  EXPECT_TRUE(port_.LookForLoss());
  ASSERT_TRUE(loss_->at.has_value());
  EXPECT_GE(*loss_->at, before);
  EXPECT_EQ(driver_.input, "1\r\n");
  EXPECT_FALSE(port_.WatchForLoss().lookEvery.has_value()) << "nothing to look at once lost";
}

TEST_F(WindowsLineLoss, AFailureThatIsNoLossLeavesTheLineInUse) {
  driver_.writeError = ERROR_INVALID_PARAMETER;
  driver_.readError = ERROR_SEM_TIMEOUT;
  EXPECT_FALSE(port_.Write("CR\r"));
  EXPECT_EQ(port_.Read(50, 1ms), "");
  EXPECT_FALSE(port_.Lost());
  EXPECT_EQ(loss_->at, std::nullopt);
  // The line works again: it is used again.
  driver_.writeError = driver_.readError = 0;
  EXPECT_TRUE(port_.Write("CR\r"));
  driver_.input = "CC\r\n";
  EXPECT_EQ(port_.Read(50, 55ms), "CC\r\n");
}

TEST_F(WindowsLineLoss, ALostLineIsNeverTouchedAgainAndReadsLikeASilentOne) {
  driver_.FailEverything(ERROR_DEVICE_REMOVED);
  EXPECT_FALSE(port_.Write("CR\r"));
  ASSERT_TRUE(port_.Lost());
  // Even should the driver answer again, nothing more goes to it or comes from it.
  driver_.FailEverything(0);
  driver_.input = "CC\r\n";
  const int callsAtLoss = driver_.calls;
  EXPECT_FALSE(port_.Write("WR DM6 2120\r"));
  port_.Purge();
  EXPECT_EQ(port_.DropStray(), "");
  const auto start = SteadyClock::now();
  EXPECT_EQ(port_.Read(50, 80ms), "");
  EXPECT_GE(SteadyClock::now() - start, 80ms) << "a dead line answers after the full time-out";
  EXPECT_EQ(driver_.calls, callsAtLoss);
  EXPECT_EQ(driver_.written, "");
  EXPECT_EQ(driver_.input, "CC\r\n");
}

TEST_F(WindowsLineLoss, TheFirstLossKeepsItsTime) {
  const SystemClock::time_point first = SystemClock::now() - 1h;
  loss_->at = first;  // a line opened earlier in the session was lost then
  driver_.readError = ERROR_DEVICE_NOT_CONNECTED;
  EXPECT_EQ(port_.Read(50, 1ms), "");
  EXPECT_TRUE(port_.Lost());
  EXPECT_EQ(loss_->at, first);
}

// The bytes a purge or a stray-drop throws away are counted, for the log's
// "late reply discarded"; a complete late reply is handed on, not counted.
TEST_F(WindowsLineLoss, DroppedBytesAreCountedAsOnEveryLine) {
  driver_.input = "noise";
  port_.Purge();
  EXPECT_EQ(port_.DroppedBytes(), 5u);
  EXPECT_EQ(driver_.input, "");

  ASSERT_TRUE(port_.Write("RD 2\r"));
  EXPECT_EQ(port_.Read(50, 1ms), "");  // no answer in time: the reply is owed
  driver_.input = "1\r\n";            // ... and comes late: the purge lets it in and drops it
  port_.Purge();
  EXPECT_EQ(port_.DroppedBytes(), 8u);

  ASSERT_TRUE(port_.Write("RD 3\r"));
  driver_.input = "0\r\n";
  EXPECT_EQ(port_.DropStray(), "0\r\n");  // a whole reply: the request's late answer
  EXPECT_EQ(port_.DroppedBytes(), 8u);
  driver_.input = "x\x01";
  EXPECT_EQ(port_.DropStray(), "");
  EXPECT_EQ(port_.DroppedBytes(), 10u);
}

// A driver hands over all it has: a late reply and the next one come in one
// read. The read gives the first alone; the second waits for the next
// stray-drop (the late answer) or purge (dropped and counted).
TEST_F(WindowsLineLoss, TwoRepliesWaitingAtOnceAreReadOneAtATime) {
  ASSERT_TRUE(port_.Write("RD 6902\r"));
  driver_.input = "1\r\n0\r\n";
  EXPECT_EQ(port_.Read(50, 55ms), "1\r\n");
  EXPECT_EQ(port_.DropStray(), "0\r\n");

  driver_.input = "1\r\n0\r\n";
  EXPECT_EQ(port_.Read(50, 55ms), "1\r\n");
  const std::size_t dropped = port_.DroppedBytes();
  port_.Purge();
  EXPECT_EQ(port_.DroppedBytes(), dropped + 3);
  EXPECT_EQ(port_.Read(50, 1ms), "");
}

TEST(WindowsLine, TheStopEndsAWaitForAByteAtOnce) {
  FakeDriver driver;
  EventStop stop;
  ReplyLine line(std::make_unique<ComTransport>(std::make_unique<FakeCalls>(driver)), stop);
  ASSERT_TRUE(line.Write("RD DM6\r"));
  std::thread press([&stop] {
    stop.AwaitWatched();
    stop.Press();
  });
  const auto start = SteadyClock::now();
  EXPECT_EQ(line.Read(50, 20s), "");
  press.join();
  EXPECT_LT(SteadyClock::now() - start, 10s) << "a read of 20 s";
  EXPECT_FALSE(line.LostAt().has_value());
}

TEST(WindowsDevice, AllIsWellUntilALineIsLost) {
  WindowsDevice device;
  EXPECT_EQ(device.LostAt(), std::nullopt);
  EXPECT_EQ(device.LossNotice(), "");
}

/// A scratch file, deleted at the end.
class ScratchFile {
 public:
  ScratchFile() {
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"csv", 0, name);
    path_ = name;
  }
  ~ScratchFile() { DeleteFileW(path_.c_str()); }
  std::string Path() const {
    std::string narrow;
    for (wchar_t c : path_) narrow.push_back(static_cast<char>(c));
    return narrow;
  }

 private:
  std::wstring path_;
};

TEST(WindowsDevice, AMissingPortGivesTheWindowsErrorOfTheOpen) {
  WindowsDevice device;
  const OpenOutcome outcome = device.Open("\\\\.\\COM9-no-such-port", kLink);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_NE(outcome.status, 0);
  const OpenOutcome file = device.Open("C:\\no-such-folder\\com1", kLink);
  EXPECT_EQ(file.port, nullptr);
  EXPECT_EQ(file.status, ERROR_PATH_NOT_FOUND);
}

TEST(WindowsDevice, AFileIsNoLineAndIsRefusedUntouched) {
  ScratchFile scratch;
  WindowsDevice device;
  const OpenOutcome outcome = device.Open(scratch.Path(), kLink);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_NE(outcome.status, 0);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExA(scratch.Path().c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 0u);
  // Refused, and let go: the file can be had again at once.
  const HANDLE again = CreateFileA(scratch.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
}

TEST(WindowsDevice, TheOpenIsExclusive) {
  // Another program has the device open and would share it: an open that
  // shares nothing (share mode 0) is still turned away.
  ScratchFile scratch;
  const HANDLE other = CreateFileA(scratch.Path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  WindowsDevice device;
  const OpenOutcome second = device.Open(scratch.Path(), kLink);
  EXPECT_EQ(second.port, nullptr);
  EXPECT_EQ(second.status, ERROR_SHARING_VIOLATION);
  CloseHandle(other);
}

}  // namespace
}  // namespace serial
