// The service log on POSIX systems: private files, folders it cannot use, a
// full disk, and where it goes by default.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "servicelog/service_log_test_support.h"

namespace servicelog::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(ServiceLogTest, FileIsPrivateWhateverTheUmask) {
  const mode_t old = umask(0);
  ServiceLog log(Settings(folder_ + "/new/folder"));
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat(log.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder_ + "/new/folder").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

struct UnwritableCase {
  const char* name;
  std::string folder;
  const char* problem;
};

class ServiceLogUnwritable : public ServiceLogTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(ServiceLogUnwritable, FallsSilentAndSaysWhyOnce) {
  const UnwritableCase& c = GetParam();
  ServiceLog log(Settings(c.folder));
  log.NoticeAnswered(true);
  log.PortChosen(1, "/dev/ttyS0");
  log.TransactionDone(Answered("CR", "CC"));
  log.End(false, false, 0);
  EXPECT_THAT(log.Problem(), HasSubstr(c.problem));
  EXPECT_THAT(log.Problem(), ::testing::StartsWith("no service log: "));
  EXPECT_EQ(log.Path(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceLogUnwritable,
    ::testing::Values(UnwritableCase{"MissingAndUnmakeable", "/proc/carousel-service-logs", "folder"},
                      UnwritableCase{"ReadOnlyForEveryone", "/sys", "Permission denied"}),
    [](const ::testing::TestParamInfo<UnwritableCase>& c) { return std::string(c.param.name); });

TEST_F(ServiceLogTest, ADiskThatFillsUpStopsTheLogAndKeepsTheFirstReason) {
  LogSettings settings = Settings(folder_);
  settings.create = [](const std::string&, int& fd) {
    fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
  };
  ServiceLog log(std::move(settings));
  log.NoticeAnswered(true);
  log.TransactionDone(Answered("CR", "CC"));
  log.End(false, false, 0);
  EXPECT_EQ(log.Problem(), "no service log: cannot write the service log " + folder_ +
                               "/2026-12-12T17-50-08.jsonl: No space left on device");
}

INSTANTIATE_TEST_SUITE_P(
    Posix, LogFolderChoice,
    ::testing::Values(
        FolderCase{"LogDirFirst", {{"CAROUSEL_LOG_DIR", "/srv/logs"}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, false,
                   "/srv/logs"},
        FolderCase{"Off", {{"CAROUSEL_LOG_DIR", "off"}, {"HOME", "/h"}}, true, ""},
        FolderCase{"EmptyLogDirIsUnset", {{"CAROUSEL_LOG_DIR", ""}, {"HOME", "/h"}}, false,
                   "/h/.local/state/carousel-service"},
        FolderCase{"StateHome", {{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, false, "/s/carousel-service"},
        FolderCase{"RelativeStateHomeIsIgnored", {{"XDG_STATE_HOME", "s"}, {"HOME", "/h"}}, false,
                   "/h/.local/state/carousel-service"},
        FolderCase{"Home", {{"HOME", "/h"}}, false, "/h/.local/state/carousel-service"},
        FolderCase{"Nothing", {}, false, ""}),
    FolderCaseName);

}  // namespace
}  // namespace servicelog::testing
