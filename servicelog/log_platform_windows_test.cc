// The service log on Windows: private files, names beyond ASCII, write
// failures in the system's words, and where it goes by default.
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "servicelog/service_log_test_support.h"

namespace servicelog::testing {
namespace {

using ::testing::HasSubstr;

std::wstring Wide(const std::string& utf8) {
  const std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
  return path.wstring();
}

/// Whether only the current user may open `path`, and nothing is inherited.
void ExpectOnlyTheUser(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << path;
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1) << path;
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char buffer[256];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, size, &size));
  CloseHandle(token);
  EXPECT_TRUE(EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid)) << path;
  LocalFree(descriptor);
}

TEST_F(ServiceLogTest, FileAndNewFoldersAreTheUsersAlone) {
  const std::string folder = JoinPath(JoinPath(folder_, "new"), "folder");
  ServiceLog log(Settings(folder));
  ASSERT_EQ(log.Problem(), "");
  log.PortChosen(1, "\\\\.\\COM1");  // the rename keeps the file's security
  ExpectOnlyTheUser(log.Path());
  ExpectOnlyTheUser(folder);
  ExpectOnlyTheUser(JoinPath(folder_, "new"));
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
