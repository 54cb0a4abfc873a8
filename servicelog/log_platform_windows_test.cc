// The service log on Windows: private files, names beyond ASCII, write
// failures in the system's words, and where it goes by default.
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "servicelog/log_platform_windows.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog::testing {
namespace {

using ::testing::HasSubstr;

std::wstring Wide(const std::string& utf8) {
  const std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
  return path.wstring();
}

/// The current user's SID, as text.
std::wstring UserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char buffer[256];
  DWORD size = sizeof buffer;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, size, &size));
  CloseHandle(token);
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

/// The entries of a DACL as "type flags mask SID".
std::vector<std::wstring> Entries(PACL dacl) {
  std::vector<std::wstring> entries;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    LPWSTR sid = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sid));
    entries.push_back(std::to_wstring(allowed->Header.AceType) + L" " + std::to_wstring(allowed->Header.AceFlags) +
                      L" " + std::to_wstring(allowed->Mask) + L" " + sid);
    LocalFree(sid);
  }
  return entries;
}

TEST(LogPlatform, NewFilesAndFoldersAreAskedForTheUserAlone) {
  for (const bool folder : {false, true}) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(PrivateSddl(folder).c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from above";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    const DWORD inherit = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    EXPECT_EQ(Entries(dacl), std::vector<std::wstring>{std::to_wstring(ACCESS_ALLOWED_ACE_TYPE) + L" " +
                                                       std::to_wstring(inherit) + L" " +
                                                       std::to_wstring(FILE_ALL_ACCESS) + L" " + UserSid()});
    LocalFree(descriptor);
  }
}

/// Whether `path` lets in none of the groups every user is in.
void ExpectNoEveryone(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  ASSERT_NE(dacl, nullptr) << path << ": no DACL lets everyone in";
  for (const std::wstring& entry : Entries(dacl)) {
    for (const wchar_t* everyone : {L" S-1-1-0", L" S-1-5-11", L" S-1-5-32-545"}) {
      EXPECT_FALSE(entry.ends_with(everyone)) << path;
    }
  }
  LocalFree(descriptor);
}

TEST_F(ServiceLogTest, TheFileAndNewFoldersLetNoOneElseIn) {
  const std::string folder = JoinPath(JoinPath(folder_, "new"), "folder");
  ServiceLog log(Settings(folder));
  ASSERT_EQ(log.Problem(), "");
  log.PortChosen(1, "\\\\.\\COM1");  // the rename keeps the file's security
  ExpectNoEveryone(log.Path());
  ExpectNoEveryone(folder);
  ExpectNoEveryone(JoinPath(folder_, "new"));
}

TEST_F(ServiceLogTest, NamesBeyondAsciiAreUtf8ToTheLog) {
  const std::string folder = JoinPath(folder_, "M\xc3\xbcller \xe6\x97\xa5\xe5\xbf\x97");
  ServiceLog log(Settings(folder));
  ASSERT_EQ(log.Problem(), "");
  EXPECT_EQ(log.Path(), JoinPath(folder, "2026-12-12T17-50-08.jsonl"));
  log.PortChosen(3, "\\\\.\\COM3");
  EXPECT_EQ(Lines(log.Path()).size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Wide(folder)) / L"2026-12-12T17-50-08-COM3.jsonl"));
  const std::vector<std::string> names = ListLogFiles(folder);
  EXPECT_EQ(names, std::vector<std::string>{"2026-12-12T17-50-08-COM3.jsonl"});
}

TEST_F(ServiceLogTest, AWriteTheSystemRefusesStopsTheLogInItsWords) {
  LogSettings settings = Settings(folder_);
  settings.create = [this](const std::string&, int& fd) {
    std::ofstream(scratch_ / "read-only") << "";
    fd = _wopen((scratch_ / "read-only").wstring().c_str(), _O_RDONLY | _O_BINARY);
    return fd < 0 ? errno : 0;
  };
  ServiceLog log(std::move(settings));
  log.NoticeAnswered(true);
  log.End(false, false, 0);
  EXPECT_THAT(log.Problem(), ::testing::StartsWith("no service log: cannot write the service log " +
                                                  JoinPath(folder_, "2026-12-12T17-50-08.jsonl") + ": "));
  // The system's text, on one line, without the "system error" stand-in.
  EXPECT_THAT(log.Problem(), ::testing::Not(HasSubstr("\n")));
  EXPECT_THAT(log.Problem(), ::testing::Not(HasSubstr("system error")));
}

TEST_F(ServiceLogTest, OnlyRegularFilesAreOpenedForReadingNeverADevice) {
  std::ofstream(scratch_ / "log.jsonl", std::ios::binary) << "{}\n";
  struct Case {
    std::string path;
    bool ownedOnly;
    std::string problem;
  };
  for (const Case& c : std::vector<Case>{{JoinPath(folder_, "log.jsonl"), true, ""},
                                         {"COM1", false, "it is a device, not a regular file"},
                                         {"\\\\.\\COM1", false, "it is a device, not a regular file"},
                                         {"NUL", false, "it is a device, not a regular file"},
                                         {folder_, false, "it is a folder, not a log file"}}) {
    LogInput input;
    EXPECT_EQ(input.Open(c.path, c.ownedOnly), c.problem) << c.path;
    if (!c.problem.empty()) continue;
    char buffer[16];
    int error = -1;
    EXPECT_EQ(input.Read(buffer, sizeof buffer, error), 3u);
    EXPECT_EQ(error, 0);
  }
  LogInput missing;
  EXPECT_NE(missing.Open(JoinPath(folder_, "missing.jsonl"), false), "");
}

TEST_F(ServiceLogTest, LogsAreWrittenOnlyWhereTheWayHoldsNoLinkOrFile) {
  EXPECT_EQ(WhyNotWriteLogsIn(folder_), "");
  EXPECT_EQ(WhyNotWriteLogsIn(JoinPath(folder_, "new\\logs")), "");
  std::ofstream(scratch_ / "file", std::ios::binary) << "x";
  EXPECT_EQ(WhyNotWriteLogsIn(JoinPath(folder_, "file\\logs")), JoinPath(folder_, "file") + " is not a folder");
  EXPECT_EQ(CheckFolderForReading(folder_).refused, "");
  EXPECT_EQ(CheckFolderForReading(JoinPath(folder_, "file")).refused, "it is not a folder");
}

TEST(LogPlatform, EnvironmentAndNamesAreUtf8) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"CAROUSEL_TEST_VALUE", L"M\u00fcller"));
  const char* value = ProcessEnvironment()("CAROUSEL_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "M\xc3\xbcller");
  EXPECT_EQ(ProcessEnvironment()("CAROUSEL_TEST_UNSET_VALUE"), nullptr);
  EXPECT_NE(UserName(), "");
  EXPECT_NE(HostName(), "");
}

TEST(LogPlatform, LocalTimeCarriesItsOffset) {
  const LocalTime time = ToLocalTime(1'797'000'000);
  EXPECT_TRUE(std::regex_match(time.iso, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << time.iso;
  EXPECT_EQ(time.stamp.substr(0, 13), time.iso.substr(0, 13));
  EXPECT_EQ(time.stamp.substr(13), time.iso.substr(13, 6).replace(0, 1, "-").replace(3, 1, "-"));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LogFolderChoice,
    ::testing::Values(
        FolderCase{"LogDirFirst", {{"CAROUSEL_LOG_DIR", "D:\\logs"}, {"LOCALAPPDATA", "C:\\Users\\t\\AppData\\Local"}},
                   false, "D:\\logs"},
        FolderCase{"Off", {{"CAROUSEL_LOG_DIR", "off"}, {"LOCALAPPDATA", "C:\\L"}}, true, ""},
        FolderCase{"LocalAppData", {{"LOCALAPPDATA", "C:\\Users\\t\\AppData\\Local"}, {"HOME", "/h"}}, false,
                   "C:\\Users\\t\\AppData\\Local\\carousel-service"},
        FolderCase{"Nothing", {{"HOME", "/h"}}, false, ""}),
    FolderCaseName);

}  // namespace
}  // namespace servicelog::testing
