// The service log on POSIX systems: private files, folders it cannot use, a
// full disk, and where it goes by default.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <fstream>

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

// What --log, --history and --verify will open: regular files only, and in a
// scanned folder only the user's own, never through a link.
struct Opening {
  const char* name;
  const char* file;  // under the scratch folder, or absolute
  bool ownedOnly;
  const char* problem;  // "" when it opens
};

// Named in the test list by their name, not their bytes.
inline void PrintTo(const Opening& c, std::ostream* os) { *os << c.name; }

class LogInputOpen : public ServiceLogTest, public ::testing::WithParamInterface<Opening> {
 protected:
  void SetUp() override {
    std::ofstream(folder_ + "/log.jsonl") << "{}\n";
    ASSERT_EQ(mkfifo((folder_ + "/fifo.jsonl").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder_ + "/zero.jsonl").c_str()), 0);
    ASSERT_EQ(symlink((folder_ + "/log.jsonl").c_str(), (folder_ + "/link.jsonl").c_str()), 0);
    ASSERT_EQ(mkdir((folder_ + "/folder.jsonl").c_str(), 0700), 0);
  }
};

TEST_P(LogInputOpen, OpensRegularFilesOnlyAndNeverWaits) {
  const Opening& c = GetParam();
  const std::string path = c.file[0] == '/' ? c.file : folder_ + "/" + c.file;
  LogInput input;
  EXPECT_EQ(input.Open(path, c.ownedOnly), c.problem);
  if (std::string(c.problem).empty()) {
    char buffer[16];
    int error = -1;
    EXPECT_EQ(input.Read(buffer, sizeof buffer, error), 3u);
    EXPECT_EQ(error, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogInputOpen,
    ::testing::Values(Opening{"RegularFile", "log.jsonl", true, ""},
                      Opening{"Fifo", "fifo.jsonl", false, "it is a FIFO, not a regular file"},
                      Opening{"DevZero", "/dev/zero", false, "it is a device, not a regular file"},
                      Opening{"LinkToDevZero", "zero.jsonl", false, "it is a device, not a regular file"},
                      Opening{"Folder", "folder.jsonl", false, "it is a folder, not a log file"},
                      Opening{"LinkNamedByTheUser", "link.jsonl", false, ""},
                      Opening{"LinkInAScannedFolder", "link.jsonl", true, "it is a symbolic link"},
                      Opening{"Missing", "missing.jsonl", false, "No such file or directory"}),
    [](const ::testing::TestParamInfo<Opening>& c) { return std::string(c.param.name); });

TEST_F(ServiceLogTest, AScanOfTheFolderSeesOnlyTheUsersOwnRegularFiles) {
  std::ofstream(folder_ + "/2026-12-12T10-00-00-COM1.jsonl") << "{}\n";
  ASSERT_EQ(mkfifo((folder_ + "/2099-01-01T00-00-00-COM1.jsonl").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder_ + "/2099-01-01T00-00-01-COM1.jsonl").c_str()), 0);
  ASSERT_EQ(mkdir((folder_ + "/2099-01-01T00-00-02-COM1.jsonl").c_str(), 0700), 0);
  std::ofstream(folder_ + "/notes.txt") << "not a log\n";
  const std::string others = folder_ + "/2099-01-01T00-00-03-COM1.jsonl";
  std::ofstream(others) << "{}\n";
  // Another user's file: only root can make one here.
  const bool planted = geteuid() == 0 && chown(others.c_str(), 65534, 65534) == 0;
  if (!planted) unlink(others.c_str());
  EXPECT_THAT(ListLogFiles(folder_), ::testing::ElementsAre("2026-12-12T10-00-00-COM1.jsonl"));
  if (planted) {
    LogInput input;
    EXPECT_EQ(input.Open(others, true), "it belongs to another user");
  }
}

TEST_F(ServiceLogTest, AFolderOthersMayWriteToIsNoPlaceForLogs) {
  EXPECT_EQ(FolderOpenToOthers(folder_), "");
  ASSERT_EQ(chmod(folder_.c_str(), 0770), 0);
  EXPECT_EQ(FolderOpenToOthers(folder_), "others may write to it (mode 0770)");
  ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
  EXPECT_EQ(FolderOpenToOthers(folder_), "others may write to it (mode 1777)");
  // The writer will not put a log there either.
  ServiceLog log(Settings(folder_));
  EXPECT_EQ(log.Path(), "");
  EXPECT_EQ(log.Problem(), "no service log: the log folder " + folder_ + " is not private: others may write to it (mode 1777)");
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  std::ofstream(folder_ + "/plain") << "x";
  EXPECT_EQ(FolderOpenToOthers(folder_ + "/plain"), "it is not a folder");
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
