#include "serial/windows_port.h"

#include <gtest/gtest.h>

#include <string>

namespace serial {
namespace {

const LineSettings kLink{9600, 'E', 8, 1};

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

TEST(WindowsDevice, ADeviceWithoutLineSettingsStaysOpenWithANonZeroStatusAndTakesNoWrite) {
  ScratchFile scratch;
  WindowsDevice device;
  OpenOutcome outcome = device.Open(scratch.Path(), kLink);
  ASSERT_NE(outcome.port, nullptr);
  EXPECT_NE(outcome.status, 0);
  // Not a serial line: nothing may be written to it.
  EXPECT_FALSE(outcome.port->Write("CR\r"));
  outcome.port.reset();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExA(scratch.Path().c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 0u);
}

TEST(WindowsDevice, TheOpenIsExclusive) {
  ScratchFile scratch;
  WindowsDevice device;
  const OpenOutcome first = device.Open(scratch.Path(), kLink);
  ASSERT_NE(first.port, nullptr);
  const OpenOutcome second = device.Open(scratch.Path(), kLink);
  EXPECT_EQ(second.port, nullptr);
  EXPECT_EQ(second.status, ERROR_SHARING_VIOLATION);
}

}  // namespace
}  // namespace serial
