// The ports file on Windows: looked at before it is opened, and opened only
// when the name itself is a regular file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "runtime/utf16_windows.h"
#include "serial/mapping/ports_file.h"

namespace serial {
namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = runtime::Utf8FromUtf16(temp) + "ports-file-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(runtime::Utf16FromUtf8(path_).c_str(), nullptr);
  }
  ~ScratchFolder() {
    for (const char* name : {"ports", "link", "nowhere", "device"}) DeleteFileW(runtime::Utf16FromUtf8(File(name)).c_str());
    RemoveDirectoryW(runtime::Utf16FromUtf8(File("folder")).c_str());
    RemoveDirectoryW(runtime::Utf16FromUtf8(path_).c_str());
  }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

TEST(PortsFileWindows, ReadsOnlyAFileThatIsOneItselfAndTellsAMissingOneApart) {
  ScratchFolder folder;
  std::ofstream(folder.File("ports"), std::ios::binary) << "COM1 = \\\\.\\COM12\n";
  ASSERT_TRUE(CreateDirectoryW(runtime::Utf16FromUtf8(folder.File("folder")).c_str(), nullptr));
  std::string text;
  EXPECT_EQ(ReadSmallRegularFile(folder.File("ports"), kMostPortsFileBytes, text), 0);
  EXPECT_EQ(text, "COM1 = \\\\.\\COM12\n");
  EXPECT_EQ(ReadSmallRegularFile(folder.File("folder"), kMostPortsFileBytes, text), EISDIR);
  EXPECT_EQ(ReadSmallRegularFile(folder.File("missing"), kMostPortsFileBytes, text), ENOENT);
  EXPECT_FALSE(ReadPortsFile(folder.File("missing")).fault) << "a missing file maps nothing";
  const PortsFileOutcome asFolder = ReadPortsFile(folder.File("folder"));
  ASSERT_TRUE(asFolder.fault);
  EXPECT_EQ(asFolder.fault->Message(), folder.File("folder") + ": not a regular file");
}

// What a link leads to cannot be known without opening it: a link in the
// ports file's place is refused, one that leads nowhere or to a device too,
// never taken for a missing file.
TEST(PortsFileWindows, ALinkInItsPlaceIsRefused) {
  ScratchFolder folder;
  std::ofstream(folder.File("ports"), std::ios::binary) << "COM1 = \\\\.\\COM12\n";
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const auto link = [&](const char* name, const std::string& target) {
    return CreateSymbolicLinkW(runtime::Utf16FromUtf8(folder.File(name)).c_str(),
                               runtime::Utf16FromUtf8(target).c_str(), unprivileged) != 0;
  };
  // Wine says it made the link, and made nothing.
  if (!link("link", folder.File("ports")) || !link("nowhere", folder.File("gone")) ||
      !link("device", "\\\\.\\NUL") ||
      GetFileAttributesW(runtime::Utf16FromUtf8(folder.File("link")).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no symbolic links for this user";
  }
  for (const char* name : {"link", "nowhere", "device"}) {
    const PortsFileOutcome outcome = ReadPortsFile(folder.File(name));
    ASSERT_TRUE(outcome.fault) << name;
    EXPECT_EQ(outcome.fault->Message(), folder.File(name) + ": not a regular file") << name;
  }
}

}  // namespace
}  // namespace serial
