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
  int64_t othersFiles = 0;
  EXPECT_THAT(ListLogFiles(folder_, &othersFiles), ::testing::ElementsAre("2026-12-12T10-00-00-COM1.jsonl"));
  EXPECT_EQ(othersFiles, planted ? 1 : 0);
  if (planted) {
    LogInput input;
    EXPECT_EQ(input.Open(others, true), "it belongs to another user");
  }
}

// Where a log may be written: the way to the folder is one no one else can
// change. Each case builds its folders under the scratch folder; owners and
// groups of other users need root to make.
struct WriteFolder {
  const char* name;
  const char* folder;  // under the scratch folder
  const char* refusal;  // "" when a log may go there; "@" stands for the scratch folder
  bool needsRoot = false;
};

inline void PrintTo(const WriteFolder& c, std::ostream* os) { *os << c.name; }

class LogFolderForWriting : public ServiceLogTest, public ::testing::WithParamInterface<WriteFolder> {
 protected:
  void SetUp() override {
    if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "only root can make another user's folder";
    const auto folder = [this](const char* name, mode_t mode) {
      const std::string path = folder_ + "/" + name;
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
      ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    };
    folder("private", 0700);
    folder("open", 0777);
    folder("open/logs", 0700);
    folder("sticky", 01777);
    folder("sticky/logs", 0700);
    folder("anyone", 0777);
    folder("stickylogs", 01777);
    ASSERT_EQ(symlink((folder_ + "/private").c_str(), (folder_ + "/link").c_str()), 0);
    // The attack: a link in a folder anyone may write to, to a folder of the attacker's choosing.
    ASSERT_EQ(symlink((folder_ + "/private").c_str(), (folder_ + "/open/swapped").c_str()), 0);
    std::ofstream(folder_ + "/file") << "x";
    if (geteuid() == 0) {
      folder("group", 0770);
      ASSERT_EQ(chown((folder_ + "/group").c_str(), 0, 65534), 0);
      folder("theirs", 0700);
      ASSERT_EQ(chown((folder_ + "/theirs").c_str(), 65534, 65534), 0);
      ASSERT_EQ(symlink((folder_ + "/private").c_str(), (folder_ + "/theirlink").c_str()), 0);
      ASSERT_EQ(lchown((folder_ + "/theirlink").c_str(), 65534, 65534), 0);
    }
  }
};

TEST_P(LogFolderForWriting, OnlyWhereNoOneElseCanChangeTheWay) {
  const WriteFolder& c = GetParam();
  std::string refusal = c.refusal;
  for (std::size_t at; (at = refusal.find('@')) != std::string::npos;) refusal.replace(at, 1, folder_);
  const std::string folder = folder_ + "/" + c.folder;
  EXPECT_EQ(WhyNotWriteLogsIn(folder), refusal);
  ServiceLog log(Settings(folder));
  if (refusal.empty()) {
    EXPECT_NE(log.Path(), "") << log.Problem();
  } else {
    EXPECT_EQ(log.Path(), "");
    EXPECT_EQ(log.Problem(), "no service log: will not write into the log folder " + folder + ": " + refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFolderForWriting,
    ::testing::Values(WriteFolder{"Private", "private", ""},
                      WriteFolder{"MissingMadeForTheUser", "private/new/logs", ""},
                      WriteFolder{"ThroughTheUsersOwnLink", "link", ""},
                      WriteFolder{"UnderAStickyFolder", "sticky/logs", ""},
                      WriteFolder{"AnyoneMayWriteToIt", "anyone", "anyone may write to @/anyone (mode 0777)"},
                      WriteFolder{"StickyIsNotEnoughForTheLogFolder", "stickylogs",
                                  "anyone may write to @/stickylogs (mode 1777)"},
                      WriteFolder{"AnyoneMayWriteToAFolderOnTheWay", "open/logs", "anyone may write to @/open (mode 0777)"},
                      WriteFolder{"ALinkInAFolderAnyoneMayWriteTo", "open/swapped",
                                  "anyone may write to @/open (mode 0777)"},
                      WriteFolder{"NotAFolder", "file/logs", "@/file is not a folder"},
                      WriteFolder{"TheGroupMayWriteToIt", "group", "the group nogroup may write to @/group (mode 0770)", true},
                      WriteFolder{"AnotherUsersFolder", "theirs/logs", "@/theirs belongs to user nobody", true},
                      WriteFolder{"AnotherUsersLink", "theirlink", "@/theirlink is a symbolic link of user nobody", true}),
    [](const ::testing::TestParamInfo<WriteFolder>& c) { return std::string(c.param.name); });

TEST_F(ServiceLogTest, LogsAreReadFromAFolderOthersMayWriteToWithANoteButNotFromOneAnyoneMay) {
  EXPECT_EQ(CheckFolderForReading(folder_).refused, "");
  EXPECT_EQ(CheckFolderForReading(folder_).note, "");
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  EXPECT_EQ(CheckFolderForReading(folder_).refused, "anyone may write to it (mode 0777)");
  // The sticky bit keeps others from swapping what is not theirs, and only the user's own logs are read.
  ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
  EXPECT_EQ(CheckFolderForReading(folder_).refused, "");
  EXPECT_EQ(CheckFolderForReading(folder_).note, "anyone may write to it (mode 1777)");
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(folder_.c_str(), 0775), 0);
    ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(CheckFolderForReading(folder_).refused, "");
    EXPECT_EQ(CheckFolderForReading(folder_).note, "the group nogroup may write to it (mode 0775); it belongs to user nobody");
    ASSERT_EQ(chown(folder_.c_str(), 0, 0), 0);
  }
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  std::ofstream(folder_ + "/plain") << "x";
  EXPECT_EQ(CheckFolderForReading(folder_ + "/plain").refused, "it is not a folder");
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
