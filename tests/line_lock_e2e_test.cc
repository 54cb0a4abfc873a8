// The program's line and its UUCP lock file, as every serial tool of the
// machine sees it: held for the session under the line's real name, gone on
// every way out, and a line another tool holds is left alone.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/log_reading.h"

namespace {

using e2e::Events;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using e2e::kStartUp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The lock's content as the tests expect the program to write it: the process id right-aligned in
// ten characters and a newline. For example, 4711 gives six blanks, then "4711" and "\n"; those
// eleven characters and the terminating NUL fit in the buffer of 16.
std::string LockText(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

// lstat, not stat: a symbolic link at the path counts as there even when what it points to is
// gone.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A process id that names no running process: the child ends at once through _exit, which skips
// the exit handlers and stdio buffers it shares with the test, and waitpid reaps it so no zombie
// keeps the id alive.
long GoneProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class LineLock : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<Simulator>(dir_, std::vector<std::string>{"--lift-speed", "20000"});
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
    char pty[4096];
    // realpath turns the link into /dev/pts/N and the lock's name keeps only N, e.g. /dev/pts/7
    // gives /run/lock/LCK..pts_7.
    ASSERT_NE(realpath(sim_->Link().c_str(), pty), nullptr);
    // The program is given the simulator's link; the lock names the line itself.
    lockFile_ = "/run/lock/LCK..pts_" + std::string(pty).substr(std::string("/dev/pts/").size());
  }
  void TearDown() override {
    // Only a lock the test planted is removed here; the program's own lock is what the tests check
    // for being gone.
    if (planted_) unlink(lockFile_.c_str());
  }

  // Stops after LogIn without waiting for the menu, for the tests where the line is refused and
  // the program ends at the port.
  void StartProgram() {
    terminal_ = std::make_unique<Terminal>(
        dir_, "CAROUSEL_LOG_DIR='" + dir_.File("logs") + "' " + e2e::ServiceCommand(sim_->Link()), 80, 30);
    ASSERT_TRUE(e2e::LogIn(*terminal_));
  }

  void StartToMenu() {
    terminal_ = std::make_unique<Terminal>(
        dir_, "CAROUSEL_LOG_DIR='" + dir_.File("logs") + "' " + e2e::ServiceCommand(sim_->Link()), 80, 30);
    // pid_ is handed to LogInToMenu, and the tests then compare the lock's content with
    // LockText(pid_) and send signals to pid_.
    ASSERT_TRUE(e2e::LogInToMenu(*terminal_, pid_)) << terminal_->ScreenText();
  }

  void Plant(long pid) {
    // The temporary stream closes at the end of the statement, so the lock is complete on disk
    // before the program starts.
    std::ofstream(lockFile_) << LockText(pid);
    planted_ = true;
  }

  // Expects exactly one .jsonl file in the logs folder; with none or more, OnlyLogFile gives ""
  // and the reading fails.
  std::vector<servicelog::JsonObject> Log() const { return e2e::LogLines(e2e::OnlyLogFile(dir_.File("logs"))); }

  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Terminal> terminal_;
  std::string lockFile_;
  bool planted_ = false;
  pid_t pid_ = 0;
};

// One way a session ends; its name becomes the suffix of the instantiated test's name.
struct WayOut {
  const char* name;
  int signal;  // 0: Esc at the menu
};

class LineLockWayOut : public LineLock, public ::testing::WithParamInterface<WayOut> {};

TEST_P(LineLockWayOut, TheLineIsLockedForTheSessionAndTheLockGoesWithIt) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  EXPECT_EQ(e2e::ReadFile(lockFile_), LockText(pid_)) << "the lock of the link's target, in the program's id";
  if (GetParam().signal == 0) {
    // Esc is sent only once the program waits for a key, so that the menu's read is the one that
    // takes it.
    ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << terminal_->ScreenText();
    terminal_->SendKeys({"Escape"});
  } else {
    // The list includes SIGSEGV and SIGABRT, sent from outside, and each must still leave no lock
    // behind.
    kill(pid_, GetParam().signal);
  }
  ASSERT_TRUE(terminal_->WaitForExit(kStartUp)) << terminal_->ScreenText();
  EXPECT_FALSE(Exists(lockFile_));
  EXPECT_THAT(Events(Log(), "line locked"), ElementsAre(HasSubstr("lock file " + lockFile_ + " for /dev/pts/")));
}

INSTANTIATE_TEST_SUITE_P(Ways, LineLockWayOut,
                         ::testing::Values(WayOut{"Esc", 0}, WayOut{"Terminate", SIGTERM}, WayOut{"HangUp", SIGHUP},
                                           WayOut{"UserSignal", SIGUSR1}, WayOut{"Alarm", SIGALRM},
                                           WayOut{"Segfault", SIGSEGV}, WayOut{"Abort", SIGABRT}),
                         [](const ::testing::TestParamInfo<WayOut>& c) { return std::string(c.param.name); });

TEST_F(LineLock, ALineAnotherToolHoldsIsRefusedUnsentAndItsHolderNamed) {
  // The test's own process is the holder, so the id names a live process and the lock must not
  // count as stale.
  const long holder = getpid();
  Plant(holder);
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(terminal_->WaitForText("Invalid Port Number: 1   E16")) << terminal_->ScreenText();
  terminal_->SendKeys({"Enter"});
  ASSERT_TRUE(terminal_->WaitForExit(kStartUp)) << terminal_->ScreenText();
  EXPECT_TRUE(sim_->Requests().empty()) << "nothing reached the line";
  EXPECT_EQ(e2e::ReadFile(lockFile_), LockText(holder)) << "the holder's lock stays";
  std::string rows;  // the line after the exit may wrap at the 80th column
  for (const std::string& row : terminal_->Screen()) rows += row;
  EXPECT_THAT(rows, HasSubstr("is in use by process " + std::to_string(holder) + " (lock file " + lockFile_ +
                              "); it was left alone."));
  const std::vector<servicelog::JsonObject> log = Log();
  EXPECT_THAT(Events(log, "line in use"), ElementsAre(HasSubstr("in use by process " + std::to_string(holder))));
  EXPECT_THAT(Events(log, "open comport"), ElementsAre("16"));
  bool named = false;
  // Number gives -1 for a line without "pid", which never equals a real process id, so only a line
  // naming the holder sets named.
  for (const servicelog::JsonObject& line : log) named |= e2e::Number(line, "pid") == static_cast<double>(holder);
  EXPECT_TRUE(named) << "the log names the holder's process id";
}

// An empty lock file (a tool that died while writing it): no process to
// name, so the notice names the file and says what to do.
TEST_F(LineLock, ALockThatNamesNoProcessIsSaidAsSuchWithItsPathAndWhatToDo) {
  // Zero bytes: a lock file with no process id in it at all.
  std::ofstream(lockFile_) << "";
  planted_ = true;
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_TRUE(terminal_->WaitForText("Invalid Port Number: 1   E16")) << terminal_->ScreenText();
  terminal_->SendKeys({"Enter"});
  ASSERT_TRUE(terminal_->WaitForExit(kStartUp)) << terminal_->ScreenText();
  EXPECT_TRUE(sim_->Requests().empty()) << "nothing reached the line";
  EXPECT_TRUE(Exists(lockFile_)) << "someone's file is left alone";
  std::string rows;  // the line after the exit wraps at the 80th column, where no blank is kept
  for (const std::string& row : terminal_->Screen()) rows += row;
  // Blanks are taken out of both the screen and the expected text, so the comparison holds
  // wherever the wrap falls.
  rows.erase(std::remove(rows.begin(), rows.end(), ' '), rows.end());
  std::string expected = "is locked by a lock file that names no process (" + lockFile_ +
                         "); it was left alone. Once sure that no program uses the line, remove the lock file.";
  expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
  EXPECT_THAT(rows, HasSubstr(expected));
  EXPECT_THAT(Events(Log(), "line in use"), ElementsAre(HasSubstr("names no process (" + lockFile_ + ")")));
}

TEST_F(LineLock, AStaleLockIsRemovedSaidInTheLogAndTheSessionGoesOn) {
  // The stale lock is replaced: after the session, the file must hold LockText(pid_) and be gone
  // once Esc ends the program.
  const long gone = GoneProcess();
  Plant(gone);
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  EXPECT_EQ(e2e::ReadFile(lockFile_), LockText(pid_));
  ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << terminal_->ScreenText();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(kStartUp)) << terminal_->ScreenText();
  EXPECT_FALSE(Exists(lockFile_));
  EXPECT_THAT(Events(Log(), "lock file"),
              ElementsAre("removed the stale lock file " + lockFile_ + " of process " + std::to_string(gone) +
                          ", which is gone"));
}

}  // namespace
