/*
 * Tests WindowsDevice::Open on paths that are no usable line: a missing port name, a missing
 * folder, a plain file, and a file another handle already holds. Each test checks that no port
 * comes back and which Windows error the outcome carries. ScratchFile gives each test its own
 * empty file and removes it afterwards.
 */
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
    // With 0 as the unique number, GetTempFileNameW creates the empty file itself, so the scratch
    // file exists before any test opens it.
    GetTempFileNameW(folder, L"csv", 0, name);
    path_ = name;
  }
  ~ScratchFile() { DeleteFileW(path_.c_str()); }
  std::string Path() const {
    std::string narrow;
    // Each wide character is cut to one char, so the narrow path only matches where the temp
    // folder's path is plain ASCII.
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
  // The folder is missing, not only the file, so the error is ERROR_PATH_NOT_FOUND rather than
  // ERROR_FILE_NOT_FOUND.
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
  // The file is still zero bytes long: the refused open wrote nothing into it.
  EXPECT_EQ(data.nFileSizeLow, 0u);
  // Refused, and let go: the file can be had again at once.
  const HANDLE again = CreateFileA(scratch.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  // This open shares nothing, so it succeeds only if the refused port let go of its handle.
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
  // The other handle asks only to read, but the device's open shares nothing, so the two clash.
  EXPECT_EQ(second.status, ERROR_SHARING_VIOLATION);
  CloseHandle(other);
}

}  // namespace
}  // namespace serial
