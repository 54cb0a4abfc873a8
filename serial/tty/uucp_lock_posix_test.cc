/*
 * Checks the lock helpers and TakeLineLock against real files and processes: the lock name and
 * text formats, reading an owner back from a lock's text, telling live processes from gone ones,
 * then each kind of lock a line can meet. The LineLock fixture gives each test a fresh scratch
 * folder holding a sticky lock folder and a plain file that serves as the device. LiveProcess and
 * GoneProcess supply the ids of a running and of a reaped child. Tests that must change user or
 * end the process run in a forked child, which reports through its exit status for the parent to
 * check with waitpid.
 */
#include "serial/tty/uucp_lock_posix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace serial {
namespace {

using ::testing::HasSubstr;

// Reads the whole file through its stream buffer; a file that cannot be opened gives an empty
// string.
std::string Contents(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// lstat, so a planted symlink counts as present even when its target does not exist.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

/// A lock folder and a "device" (any file will do: a lock names a path) in a
/// scratch folder that anyone may search.
class LineLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/uucp-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    // mkdtemp makes the folder 0700; 0755 lets the child that drops to another user in the
    // read-only test still reach the device and the lock folder.
    chmod(scratch_.c_str(), 0755);
    folder_ = scratch_ + "/lock";
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so chmod sets the sticky, world-writable mode in full.
    chmod(folder_.c_str(), 01777);
    device_ = scratch_ + "/ttyUSB0";
    // An empty regular file is enough, since realpath only needs the path to exist.
    std::ofstream(device_) << "";
    lockPath_ = folder_ + "/" + LockFileName(device_);
  }
  void TearDown() override { std::system(("rm -rf '" + scratch_ + "'").c_str()); }

  // Truncates any earlier file and writes the text exactly as given.
  void PlantLock(const std::string& text) const { std::ofstream(lockPath_) << text; }

  std::string scratch_, folder_, device_, lockPath_;
};

/// A process that lives until the test lets it go: blocked on a pipe.
class LiveProcess {
 public:
  LiveProcess() {
    if (pipe(pipe_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child closes its copy of the write end, so its read sees end of file once the parent
      // closes its own.
      close(pipe_[1]);
      char byte;
      while (read(pipe_[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(pipe_[0]);
  }
  ~LiveProcess() {
    // Closing the write end ends the child's read, and waitpid then reaps it.
    close(pipe_[1]);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  long Pid() const { return pid_; }

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

/// The id of a process that has ended and been reaped.
long GoneProcess() {
  const pid_t pid = fork();
  // Reaped before its id is returned, since an unreaped zombie still answers kill(pid, 0) and
  // would count as alive.
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(UucpLockName, IsTheDevicesPathBelowDevWithSlashesAsUnderscores) {
  const struct {
    const char* device;
    const char* name;
  } cases[] = {
      {"/dev/ttyS0", "LCK..ttyS0"},
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/dev/serial/by-id/usb-FTDI-if00", "LCK..serial_by-id_usb-FTDI-if00"},
      {"/tmp/com1", "LCK..tmp_com1"},
  };
  // "/tmp/com1" is not below /dev/, so only its leading slash goes and the rest keeps its path
  // with underscores.
  for (const auto& c : cases) EXPECT_EQ(LockFileName(c.device), c.name);
}

TEST(UucpLockText, IsTheProcessIdInTenCharactersAndANewline) {
  // "%10ld" pads 1234 with six spaces to ten characters before the newline.
  EXPECT_EQ(LockText(1234), "      1234\n");
  EXPECT_EQ(LockText(4194304), "   4194304\n");
  const struct {
    const char* text;
    long owner;  // 0: none
  } cases[] = {
      {"      1234\n", 1234}, {"1234\n", 1234}, {"1234", 1234}, {"  77  \n", 77},
      {"", 0},            {"\n", 0},        {"abc\n", 0},   {"0000000000\n", 0},
      {"-1\n", 0},        {"12ab\n", 0},    {"\xd2\x04\x00\x00", 0},  // an old binary lock
      {"99999999999\n", 0}, {"1234\n5678\n", 0},
  };
  // value_or(0) turns "names none" into the table's 0; "99999999999" fails at its eleventh digit,
  // and "1234\n5678\n" fails because trailing text is left after the whitespace.
  for (const auto& c : cases) EXPECT_EQ(LockOwner(c.text).value_or(0), c.owner) << c.text;
}

TEST(UucpLockProcess, ALiveProcessIsAliveAndAReapedOneIsNot) {
  EXPECT_TRUE(ProcessAlive(getpid()));
  // As an ordinary user, kill(1, 0) fails with EPERM, which ProcessAlive counts as alive.
  EXPECT_TRUE(ProcessAlive(1));  // another user's, for a user: still alive
  EXPECT_FALSE(ProcessAlive(GoneProcess()));
  // 0 and -1 are refused before kill, which would otherwise reach a process group or every
  // process.
  EXPECT_FALSE(ProcessAlive(0));
  EXPECT_FALSE(ProcessAlive(-1));
}

TEST_F(LineLock, AFreeLineIsLockedWithTheProgramsIdUntilReleased) {
  LockAttempt attempt = TakeLineLock(device_, folder_);
  EXPECT_FALSE(attempt.refused);
  EXPECT_EQ(attempt.device, device_);
  EXPECT_EQ(attempt.lockPath, lockPath_);
  ASSERT_TRUE(attempt.lock.Held());
  EXPECT_EQ(Contents(lockPath_), LockText(getpid()));
  struct stat info {};
  ASSERT_EQ(stat(lockPath_.c_str(), &info), 0);
  // mkstemp creates 0600; LinkOwnLock's fchmod widens the mode to 0644.
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "others read who holds the line";
  EXPECT_TRUE(attempt.notes.empty());
  attempt.lock.Release();
  EXPECT_FALSE(Exists(lockPath_));
  // Nothing of the temporary file is left.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + folder_ + "')\"").c_str()), 0);
}

TEST_F(LineLock, ALiveHoldersLockRefusesTheLineAndStays) {
  LiveProcess holder;
  PlantLock(LockText(holder.Pid()));
  const LockAttempt attempt = TakeLineLock(device_, folder_);
  EXPECT_TRUE(attempt.refused);
  EXPECT_EQ(attempt.holder, holder.Pid());
  EXPECT_FALSE(attempt.lock.Held());
  EXPECT_EQ(Contents(lockPath_), LockText(holder.Pid()));
}

TEST_F(LineLock, AStaleLockIsRemovedAndTheLineLocked) {
  const long gone = GoneProcess();
  PlantLock(LockText(gone));
  LockAttempt attempt = TakeLineLock(device_, folder_);
  EXPECT_FALSE(attempt.refused);
  // holder names the owner of the removed stale lock even though the line was not refused.
  EXPECT_EQ(attempt.holder, gone);
  ASSERT_TRUE(attempt.lock.Held());
  EXPECT_EQ(Contents(lockPath_), LockText(getpid()));
  EXPECT_THAT(attempt.notes, ::testing::ElementsAre("removed the stale lock file " + lockPath_ + " of process " +
                                                    std::to_string(gone) + ", which is gone"));
}

TEST_F(LineLock, ALockThatNamesNoProcessOrIsNoFileRefusesTheLineWithoutBlocking) {
  const struct {
    const char* kind;
    std::function<void()> plant;
    const char* note;
  } cases[] = {
      {"garbage", [&] { PlantLock("hello\n"); }, "names no process"},
      {"empty", [&] { PlantLock(""); }, "names no process"},
      {"fifo", [&] { mkfifo(lockPath_.c_str(), 0666); }, "cannot be read: not a regular file"},
      {"symlink", [&] { (void)symlink("/dev/zero", lockPath_.c_str()); }, "cannot be read: not a regular file"},
      {"huge", [&] { PlantLock(std::string(4096, '1')); }, "cannot be read: too long for a lock"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's plant, because each case expects only its own file.
    unlink(lockPath_.c_str());
    // The FIFO is refused by fstat (EINVAL) and the symlink by O_NOFOLLOW (ELOOP), and both read
    // as "not a regular file"; the 4096-byte file passes 64 bytes, so ReadLock returns EFBIG.
    c.plant();
    const LockAttempt attempt = TakeLineLock(device_, folder_);
    EXPECT_TRUE(attempt.refused) << c.kind;
    EXPECT_EQ(attempt.holder, 0) << c.kind;
    EXPECT_FALSE(attempt.lock.Held()) << c.kind;
    ASSERT_EQ(attempt.notes.size(), 1u) << c.kind;
    EXPECT_THAT(attempt.notes[0], HasSubstr(c.note)) << c.kind;
    EXPECT_TRUE(Exists(lockPath_)) << c.kind << ": someone's file is left alone";
  }
}

TEST_F(LineLock, ASymlinkToTheDeviceTakesTheLockOfItsTarget) {
  const std::string link = scratch_ + "/carousel";
  ASSERT_EQ(symlink(device_.c_str(), link.c_str()), 0);
  LiveProcess holder;
  PlantLock(LockText(holder.Pid()));
  // realpath resolves the link to device_, so the lock looked at is the one planted for ttyUSB0.
  const LockAttempt attempt = TakeLineLock(link, folder_);
  EXPECT_EQ(attempt.device, device_);
  EXPECT_TRUE(attempt.refused);
  EXPECT_EQ(attempt.holder, holder.Pid());
}

TEST_F(LineLock, AMissingDeviceHasNothingToLock) {
  // realpath fails, so the attempt comes back with an empty device and no notes.
  const LockAttempt attempt = TakeLineLock(scratch_ + "/ttyUSB9", folder_);
  EXPECT_FALSE(attempt.refused);
  EXPECT_FALSE(attempt.lock.Held());
  EXPECT_TRUE(attempt.device.empty());
}

TEST_F(LineLock, AMissingLockFolderIsNoReasonToRefuseButIsSaid) {
  const LockAttempt attempt = TakeLineLock(device_, scratch_ + "/no-such-folder");
  EXPECT_FALSE(attempt.refused);
  EXPECT_FALSE(attempt.lock.Held());
  EXPECT_THAT(attempt.notes, ::testing::ElementsAre("no lock file for " + device_ + ": the lock folder " + scratch_ +
                                                    "/no-such-folder is missing"));
}

TEST_F(LineLock, AReadOnlyLockFolderIsNoReasonToRefuseButIsSaid) {
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  // The folder's mode does not stop root: the look is taken as another user.
  const pid_t child = fork();
  if (child == 0) {
    // Root ignores the folder's mode, so the child takes uid 65534; exit codes 10 to 13 name the
    // step that failed.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
    // mkstemp fails with EACCES, which FolderWontTake counts as a folder that will not take a
    // lock.
    const LockAttempt attempt = TakeLineLock(device_, folder_);
    if (attempt.refused) _exit(11);
    if (attempt.lock.Held()) _exit(12);
    if (attempt.notes.size() != 1 ||
        attempt.notes[0].find("the lock folder " + folder_ + " does not take one") == std::string::npos) {
      _exit(13);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LineLock, OnlyALockThatStillHoldsTheProgramsIdIsRemoved) {
  LockAttempt attempt = TakeLineLock(device_, folder_);
  ASSERT_TRUE(attempt.lock.Held());
  // Taken over meanwhile (another program judged it stale): not ours to remove.
  PlantLock(LockText(1));
  attempt.lock.Release();
  EXPECT_EQ(Contents(lockPath_), LockText(1));
}

TEST_F(LineLock, TheFatalSignalsHookRemovesTheLocksHeld) {
  LockAttempt attempt = TakeLineLock(device_, folder_);
  ASSERT_TRUE(attempt.lock.Held());
  // The slot stays in use after this, and the later Release finds no file to open and returns.
  RemoveHeldLocks();
  EXPECT_FALSE(Exists(lockPath_));
}

TEST_F(LineLock, TheHookRemovesTheLockFromInsideAFatalSignalsHandler) {
  const pid_t child = fork();
  if (child == 0) {
    LockAttempt attempt = TakeLineLock(device_, folder_);
    if (!attempt.lock.Held()) _exit(1);
    // A lambda without captures converts to a plain handler; _exit(0) proves it ran, and exit code
    // 2 means raise returned.
    signal(SIGSEGV, [](int) {
      RemoveHeldLocks();
      _exit(0);
    });
    raise(SIGSEGV);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(Exists(lockPath_));
}

TEST_F(LineLock, ExitRemovesALockStillHeld) {
  const pid_t child = fork();
  if (child == 0) {
    LockAttempt attempt = TakeLineLock(device_, folder_);
    if (!attempt.lock.Held()) _exit(1);
    // std::exit skips local destructors, so only the atexit hook that Hold registered can remove
    // the lock.
    std::exit(0);  // the lock is never released by its owner
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(Exists(lockPath_));
}

}  // namespace
}  // namespace serial
