// The real program as a process among others: signals from outside, a stop
// and fg from a shell with job control, closed standard descriptors, and a
// terminal that is too narrow or changes its size.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::EndSignal;
using e2e::kMenuPrompt;
using e2e::kNotice;
using e2e::Row;
using e2e::RowOf;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using e2e::WaitsForKey;

/// Sets the window size of the program's terminal as a terminal emulator
/// does on a resize: the kernel then sends the program SIGWINCH. (The tmux
/// pane itself keeps its size, so only sizes that fit in it are used.)
bool ResizeTerminalOf(pid_t pid, int columns, int rows) {
  char path[PATH_MAX] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  if (readlink(link.c_str(), path, sizeof path - 1) <= 0) return false;
  const int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  const bool done = ioctl(fd, TIOCSWINSZ, &size) == 0;
  close(fd);
  return done;
}

class ProcessTest : public testing::Test {
 protected:
  void StartSimulator() {
    sim_ = std::make_unique<Simulator>(dir_);
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
  }

  /// The simulator, and the program in a terminal of the given size.
  void Start(const std::string& redirections = "", int columns = 80, int rows = 25) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    terminal_ = std::make_unique<Terminal>(dir_, e2e::ServiceCommand(sim_->Link()) + redirections, columns, rows);
  }

  void StartToMenu() {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(e2e::LogInToMenu(*terminal_, pid_));
    ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s)) << terminal_->ScreenText();
  }

  /// Index of the exit steps' reset among the requests after `from`; the size when none.
  static std::size_t LastReset(const std::vector<std::string>& requests, std::size_t from) {
    for (std::size_t i = requests.size(); i-- > from;) {
      if (requests[i] == "RS 1603") return i;
    }
    return requests.size();
  }

  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Terminal> terminal_;
  pid_t pid_ = 0;
};

// --- Signals from outside ------------------------------------------------------------

class EndSignals : public ProcessTest, public testing::WithParamInterface<EndSignal> {};

TEST_P(EndSignals, RunTheExitStepsThenEndWithTheSignalsStatus) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  const std::size_t before = sim_->Requests().size();
  ASSERT_EQ(kill(pid_, GetParam().number), 0);
  ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 128 + GetParam().number);

  ASSERT_TRUE(sim_->WaitForLastRequest("CQ")) << "the exit steps end with CQ";
  const std::vector<std::string> requests = sim_->Requests();
  EXPECT_LT(LastReset(requests, before), requests.size()) << "the carousel is reset";
  EXPECT_EQ(terminal_->SttyAfterExit(), e2e::ReadFile(dir_.File("stty.before"))) << "terminal restored";
}

// Every signal whose default ends a process, but the program's own faults.
INSTANTIATE_TEST_SUITE_P(Outside, EndSignals,
                         testing::Values(EndSignal{"Interrupt", SIGINT}, EndSignal{"Quit", SIGQUIT},
                                         EndSignal{"Terminate", SIGTERM}, EndSignal{"HangUp", SIGHUP},
                                         EndSignal{"UserOne", SIGUSR1}, EndSignal{"UserTwo", SIGUSR2},
                                         EndSignal{"Alarm", SIGALRM}, EndSignal{"CpuLimit", SIGXCPU},
                                         EndSignal{"RealTime", SIGRTMIN + 2}),
                         [](const testing::TestParamInfo<EndSignal>& param) { return param.param.name; });

// A file-size limit met by the service log: the write fails (EFBIG), the
// log counts as full, and the session goes on; before, SIGXFSZ killed the
// program in the middle of a command (status 153).
TEST_F(ProcessTest, AFileSizeLimitMetByTheLogIsAFullLogAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  // Four kilobytes (dash counts blocks of 512 bytes): the start-up alone writes more.
  terminal_ = std::make_unique<Terminal>(
      dir_, "(ulimit -f 8; CAROUSEL_LOG_DIR=" + e2e::Quote(dir_.File("logs")) + " " + e2e::ServiceCommand(sim_->Link()) +
                ")");
  ASSERT_TRUE(e2e::LogInToMenu(*terminal_, pid_));
  const std::size_t before = sim_->Requests().size();
  ASSERT_TRUE(e2e::TypeMenuKey(*terminal_, pid_, "F")) << terminal_->ScreenText();
  ASSERT_TRUE(sim_->WaitForRequest(before, "WR DM6 2120")) << terminal_->ScreenText();
  ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); })) << terminal_->ScreenText();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0) << terminal_->ScreenText();
  ASSERT_TRUE(sim_->WaitForLastRequest("CQ")) << "the exit steps end with CQ";
  EXPECT_LT(LastReset(sim_->Requests(), before), sim_->Requests().size()) << "the carousel is reset";
  EXPECT_EQ(terminal_->SttyAfterExit(), e2e::ReadFile(dir_.File("stty.before"))) << "terminal restored";
  std::string rows;  // the message may wrap at the 80th column
  for (const std::string& row : terminal_->Screen()) rows += row;
  EXPECT_THAT(rows, testing::HasSubstr("cannot write the service log")) << "the log's problem is said";
}

TEST_F(ProcessTest, EscStillEndsWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  EXPECT_TRUE(sim_->WaitForLastRequest("CQ"));
}

// --- Stop and fg ---------------------------------------------------------------------

TEST_F(ProcessTest, AfterAStopAndFgKeysArriveAtOnceAndTheScreenIsBack) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  // A shell with job control, as an operator has it: the stop really stops.
  terminal_ = std::make_unique<Terminal>(dir_, "PS1='$ ' exec bash --norc --noprofile -i");
  ASSERT_TRUE(terminal_->WaitForText("$")) << terminal_->ScreenText();
  terminal_->SendText(e2e::ServiceCommand(sim_->Link()));
  terminal_->SendKeys({"Enter"});
  ASSERT_TRUE(terminal_->WaitForText(kNotice)) << terminal_->ScreenText();
  const std::vector<std::string> notice = terminal_->Screen();
  pid_ = terminal_->ProgramPid();
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s));

  ASSERT_EQ(kill(pid_, SIGTSTP), 0);
  ASSERT_TRUE(terminal_->WaitForText("Stopped")) << terminal_->ScreenText();
  terminal_->SendText("fg");
  terminal_->SendKeys({"Enter"});
  // The notice is drawn again, as it was.
  ASSERT_TRUE(WaitUntil([&] { return terminal_->Screen() == notice; })) << terminal_->ScreenText();
  // One key, no Enter: the terminal is raw again.
  terminal_->SendKeys({"y"});
  ASSERT_TRUE(terminal_->WaitForText(e2e::kPortPrompt)) << terminal_->ScreenText();

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_TRUE(WaitUntil([&] { return kill(pid_, 0) != 0; })) << terminal_->ScreenText();
  // fg's status is the job's.
  terminal_->SendText("echo \"status:$?\"");
  terminal_->SendKeys({"Enter"});
  EXPECT_TRUE(terminal_->WaitForText("status:" + std::to_string(128 + SIGTERM))) << terminal_->ScreenText();
  EXPECT_TRUE(sim_->Requests().empty()) << "nothing was sent before the port was chosen";
}

// --- Standard descriptors ------------------------------------------------------------

TEST_F(ProcessTest, ClosedStandardInputEndsAtTheNoticeWithoutSendingAnything) {
  ASSERT_NO_FATAL_FAILURE(Start(" <&-"));
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << "hangs at the notice:\n" << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  EXPECT_TRUE(sim_->Requests().empty());
}

// --- The terminal's size -------------------------------------------------------------

TEST_F(ProcessTest, ATerminalNarrowerThan80ColumnsIsRefusedBeforeTheNotice) {
  ASSERT_NO_FATAL_FAILURE(Start("", 60, 25));
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 1);
  const std::vector<std::string> screen = terminal_->Screen();
  EXPECT_EQ(screen[0], "carousel-service: needs 80 columns, the terminal has 60");
  EXPECT_EQ(terminal_->Output().find(kNotice), std::string::npos);
  EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(ProcessTest, ATerminalThatCannotPlaceTheCursorIsRefusedBeforeTheNotice) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  terminal_ = std::make_unique<Terminal>(dir_, "TERM=dumb " + e2e::ServiceCommand(sim_->Link()), 80, 25);
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 1);
  EXPECT_NE(terminal_->ScreenText().find("carousel-service: needs a terminal that can place the cursor, and TERM \"dumb\""),
            std::string::npos)
      << terminal_->ScreenText();
  EXPECT_EQ(terminal_->Output().find(kNotice), std::string::npos);
  EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(ProcessTest, NoColorDrawsTheSameMenuInTheTerminalsOwnColours) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  terminal_ = std::make_unique<Terminal>(dir_, "NO_COLOR=1 " + e2e::ServiceCommand(sim_->Link()), 80, 25);
  ASSERT_TRUE(e2e::LogInToMenu(*terminal_, pid_));
  const std::string output = terminal_->Output();
  // Neither the blue text nor the grey background; the layout as ever.
  EXPECT_EQ(output.find("\x1b[34m"), std::string::npos);
  EXPECT_EQ(output.find("\x1b[47m"), std::string::npos);
  EXPECT_NE(terminal_->ScreenText().find("Serial Number"), std::string::npos);
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
}

TEST_F(ProcessTest, TheMenuIsDrawnAgainOnceANarrowedTerminalIsWideAgain) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  const std::vector<std::string> menu = terminal_->Screen();

  ASSERT_TRUE(ResizeTerminalOf(pid_, 60, 25));
  ASSERT_TRUE(terminal_->WaitForText("Terminal too narrow")) << terminal_->ScreenText();
  EXPECT_EQ(RowOf(terminal_->Screen(), kMenuPrompt), 0);

  ASSERT_TRUE(ResizeTerminalOf(pid_, 80, 25));
  EXPECT_TRUE(WaitUntil([&] { return terminal_->Screen() == menu; })) << terminal_->ScreenText();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
}

TEST_F(ProcessTest, LiveValuesStayInTheirFieldsAfterTheTerminalLostRows) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  const std::vector<std::string> menu = terminal_->Screen();
  const int prompt = RowOf(menu, kMenuPrompt);
  ASSERT_GT(prompt, 4);

  // Rows fewer than the cursor's row: the lines above go as if scrolled off
  // (two here, the cursor stands on the prompt row); back at the full size,
  // the screen keeps its new places.
  ASSERT_TRUE(ResizeTerminalOf(pid_, 80, prompt - 2));
  ASSERT_TRUE(WaitUntil([&] { return RowOf(terminal_->Screen(), kMenuPrompt) == prompt - 2; }))
      << terminal_->ScreenText();
  ASSERT_TRUE(ResizeTerminalOf(pid_, 80, 25));
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> screen = terminal_->Screen();
    return screen.size() == 25 && screen[24].empty() && RowOf(screen, kMenuPrompt) == prompt - 2;
  })) << terminal_->ScreenText();

  // A key whose command writes the live values: each lands in its field.
  ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s));
  terminal_->SendText("F");
  ASSERT_TRUE(terminal_->WaitForText("Actual Lift Position    2120", 30s)) << terminal_->ScreenText();
  ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s));
  const std::vector<std::string> screen = terminal_->Screen();
  const int lift = RowOf(screen, "Actual Lift Position");
  ASSERT_EQ(lift, prompt - 4) << terminal_->ScreenText();
  EXPECT_EQ(Row(screen, lift).rfind("      Actual Lift Position    2120           Actual Trun Position ", 0), 0u)
      << terminal_->ScreenText();
  EXPECT_EQ(Row(screen, lift + 1), "      Shovel Position           IN");
  EXPECT_EQ(Row(screen, lift + 2), "      Please select now > F");
  for (int row = lift + 3; row <= static_cast<int>(screen.size()); ++row) {
    EXPECT_EQ(Row(screen, row), "") << "row " << row;
  }
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
}

}  // namespace
