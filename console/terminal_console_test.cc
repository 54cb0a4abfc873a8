// The terminal console in a real pseudo-terminal: the child process runs a
// TerminalConsole on the slave side and does a scripted job; the test plays
// the operator on the master side and reads the bytes the screen receives.
#include "console/terminal_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console/keyboard.h"
#include "console/system_clock.h"

namespace console {
namespace {

using namespace std::chrono_literals;
using Job = std::function<int(TerminalConsole&)>;

// Bounds every WaitFor and WaitForExit loop; when it runs out they return false or nothing instead
// of leaving the test hung.
constexpr auto kPatience = 10s;  // generous: the machine may be busy

// Formats a key as "[scanCode,character,state]", with the character read as an unsigned byte so
// codes above 127 print as 128 to 255; for example 'a' gives "[30,97,0]".
std::string KeyText(const KeyEvent& key) {
  return "[" + std::to_string(key.scanCode) + "," + std::to_string(static_cast<unsigned char>(key.character)) + "," +
         std::to_string(key.state) + "]";
}

// Adds the user and system times of a reaped child; the microsecond parts are summed before the
// division, so 0.6 s plus 0.7 s gives 1.3 s.
double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each test gets a fresh 80x24 pseudo-terminal. The child makes the slave side its controlling
// terminal, while the parent keeps both ends: it reads the master without blocking into screen_
// and inspects the slave's modes with tcgetattr.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    // The size is set at open, so the child's console starts at 80x24, which
    // WindowSizeChangeIsFollowed checks before it resizes.
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // The modes before any console touched the slave; ExpectModesRestored compares against them.
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    // A non-blocking master lets Drain read until nothing is left: read then fails with EAGAIN and
    // the loop stops instead of waiting.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::string shown;
      // Esc is shown as \e so the escape sequences can be read in the failure message.
      for (char c : screen_) shown += c == 27 ? std::string("\\e") : std::string(1, c);
      ADD_FAILURE() << "screen bytes: " << shown;
    }
    // A child still running after a failed or timed-out test is killed and reaped, so it neither
    // outlives the test nor stays a zombie; WaitForExit sets pid_ to -1 once it has reaped it.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }

  /// Runs `job` in a child on the slave side with the given TERM and locale.
  void Start(const Job& job, const char* term = "xterm", const char* locale = "C.UTF-8") {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    // In the child: drop the master, start a new session and make the slave its controlling
    // terminal, so the kernel's terminal signals, such as SIGWINCH after a resize, reach it.
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      setenv("TERM", term, 1);
      setenv("LC_ALL", locale, 1);
      // The empty name takes LC_ALL, set just above, so the console sees the locale the test asked
      // for.
      std::setlocale(LC_ALL, "");  // as main does
      int rc;
      {
        // The console lives in its own scope, so its destructor runs before _exit, which skips
        // atexit hooks and static destructors.
        TerminalConsole console(slave_, slave_);
        rc = job(console);
      }
      // The job's return value becomes the exit code that ExitedWith checks.
      _exit(rc);
    }
  }

  // The whole string must go out in one write; a short write fails the test.
  void Send(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  /// Reads what the screen gets; answers the cursor-position query.
  void Drain(int waitMs) {
    pollfd fd{master_, POLLIN, 0};
    // Returns without reading when the master is closed or nothing arrives within waitMs; Drain(0)
    // only checks once.
    if (master_ < 0 || poll(&fd, 1, waitMs) <= 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) screen_.append(buffer, static_cast<std::size_t>(n));
    // answered_ is the byte after the last cursor-position query that was answered, so each query
    // gets at most one reply, cursorReport_; an empty report plays a terminal that never answers.
    if (screen_.find("\x1b[6n", answered_) != std::string::npos) {
      answered_ = screen_.find("\x1b[6n", answered_) + 4;
      if (!cursorReport_.empty()) Send(cursorReport_);
    }
  }

  /// True once `text` has reached the screen (at or after byte `from`).
  bool WaitFor(std::string_view text, std::size_t from = 0) {
    // Checks in 50 ms slices, and each slice also answers cursor queries; passing the screen size
    // taken before a Send restricts the search to new output.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (screen_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Drain(50);
    }
    return true;
  }

  /// Waits for the child to end; its wait status, or nothing on time-out.
  std::optional<int> WaitForExit(rusage* usage = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    rusage ignored{};
    for (;;) {
      int status = 0;
      // WNOHANG keeps the loop draining the master while it waits, so a child whose output fills
      // the pty can still finish writing and exit; wait4 also fills in the child's resource usage.
      const pid_t done = wait4(pid_, &status, WNOHANG, usage != nullptr ? usage : &ignored);
      if (done == pid_) {
        pid_ = -1;
        // One last check without waiting picks up output written just before the exit.
        Drain(0);
        return status;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      // After CloseMaster there is nothing left to drain, so the loop just sleeps 20 ms between
      // checks.
      if (master_ >= 0) {
        Drain(20);
      } else {
        usleep(20000);
      }
    }
  }

  /// Closes the terminal under the child once it is ready; it must end with
  /// status 0, having used less CPU than `cpuSeconds`.
  void HangUpAndExpectACleanEnd(double cpuSeconds) {
    // Waiting for READY makes sure the child is already in its input loop when the terminal goes
    // away.
    ASSERT_TRUE(WaitFor("READY"));
    // Closing the parent's only master descriptor takes the terminal away from under the child's
    // reads.
    CloseMaster();
    rusage usage{};
    const std::optional<int> status = WaitForExit(&usage);
    EXPECT_TRUE(ExitedWith(status, 0)) << (status ? *status : -1);
    // The CPU limit catches a console that spins on the dead descriptor instead of sleeping.
    EXPECT_LT(CpuSeconds(usage), cpuSeconds);
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Only the local, input and output flags and VMIN are compared with before_. The settings belong
  // to the slave, so the parent sees whatever the child left there.
  void ExpectModesRestored() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
  }

  // A time-out (nothing) and a death by signal both count as false.
  static bool ExitedWith(std::optional<int> status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string screen_;
  std::size_t answered_ = 0;
  // Answers every cursor query with row 1, column 1; tests change it before Start.
  std::string cursorReport_ = "\x1b[1;1R";
};

// Each byte string must give exactly one decoded key. Both Shift+Up spellings, "\x1b[1;2A" and
// "\x1bO2A", give scan code 72 with state 16, as does the uppercase 'F'. A lone Esc with nothing
// after it is the Esc key itself, and Ctrl+C arrives as character 3.
TEST_F(PtyTest, KeySequencesArriveAsDecodedKeys) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    for (;;) {
      const KeyEvent key = console.ReadKeyEvent();
      console.Write(KeyText(key));
      if (key.character == 'q' || console.EndRequested()) return 0;
    }
  });
  ASSERT_TRUE(WaitFor("READY"));
  struct Case {
    std::string bytes, shown;
  };
  const Case cases[] = {
      {"a", "[30,97,0]"},        {"\x1b[A", "[72,0,0]"},   {"\x1b[1;2A", "[72,0,16]"},
      {"\x1b[1;2B", "[80,0,16]"}, {"\x1bO2A", "[72,0,16]"}, {"\x1bOP", "[59,0,0]"},
      {"\x1b[24~", "[88,0,0]"},  {"\x7f", "[14,8,0]"},      {"\r", "[28,13,0]"},
      {"\x03", "[46,3,8]"},      {"\x1b", "[1,27,0]"},      {"F", "[33,70,16]"},
  };
  for (const Case& c : cases) {
    // Taken before the Send, so the equality check sees only this key's output; a second key or a
    // split-up sequence would add more text.
    const std::size_t from = screen_.size();
    Send(c.bytes);
    ASSERT_TRUE(WaitFor(c.shown, from)) << "sent " << c.bytes.substr(c.bytes[0] == 27 ? 1 : 0);
    EXPECT_EQ(screen_.substr(from), c.shown) << "exactly one key";
  }
  // A sequence split across two writes is still one key.
  const std::size_t from = screen_.size();
  Send("\x1b[1;");
  // The pause between the two halves makes the console see "\x1b[1;" on its own first; it must
  // wait for the rest instead of reporting Esc.
  Drain(5);
  Send("2A");
  ASSERT_TRUE(WaitFor("[72,0,16]", from));
  // Gives any stray second key time to show up before the equality check.
  Drain(50);
  EXPECT_EQ(screen_.substr(from), "[72,0,16]");
  Send("q");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, ReadKeyGivesZeroThenTheCodeAndKeyPressedConsumesNothing) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    // Waits in 100 ms slices until a key is available.
    while (!console.WaitForKey(100ms)) {
    }
    // Polling many times takes nothing away.
    for (int i = 0; i < 5; ++i) {
      if (!console.KeyPressed()) return 2;
    }
    std::string got;
    // "\x1b[B" then 'z' must give three codes: 0, then 80 for the down arrow, then 122, and
    // nothing after them.
    for (int i = 0; i < 3; ++i) got += "<" + std::to_string(static_cast<unsigned char>(console.ReadKey())) + ">";
    console.Write(got + (console.KeyPressed() ? "more" : "none"));
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  Send("\x1b[Bz");
  EXPECT_TRUE(WaitFor("<0><80><122>none"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, ScreenBytesUseTerminfoColoursGlyphsAndPlacement) {
  // Row 3, column 5: the report puts the row first, so WhereX and WhereY must start at 5,3.
  cursorReport_ = "\x1b[3;5R";
  Start([](TerminalConsole& console) {
    const std::string start = "start=" + std::to_string(console.WhereX()) + "," + std::to_string(console.WhereY());
    console.TextBackground(kLightGrey);
    console.TextColor(kBlue);
    console.ClrScr();
    // Each of the five bytes between the bars must come out as the UTF-8 sequence expected below.
    console.Write(start + "|\xc4\x10\x11\x1e\x1f|");
    console.GotoXY(10, 5);
    console.Write("at");
    // On the bottom row each "\r\n" scrolls instead of moving down, so the cursor ends at 1,24
    // with two lines scrolled.
    console.GotoXY(1, 24);
    console.Write("a\r\nb\r\n");
    console.Write("pos=" + std::to_string(console.WhereX()) + "," + std::to_string(console.WhereY()) +
                  " scrolled=" + std::to_string(console.ScrolledLines()));
    return 0;
  });
  ASSERT_TRUE(ExitedWith(WaitForExit(), 0));
  EXPECT_NE(screen_.find("\x1b[47m"), std::string::npos) << "light grey background";
  EXPECT_NE(screen_.find("\x1b[34m"), std::string::npos) << "blue text";
  const std::size_t clear = screen_.find("\x1b[H\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_LT(screen_.find("\x1b[47m"), clear) << "the background is set before the clear";
  EXPECT_NE(screen_.find("start=5,3|\xe2\x94\x80\xe2\x96\xba\xe2\x97\x84\xe2\x96\xb2\xe2\x96\xbc|"), std::string::npos);
  // GotoXY takes the column first, while the sequence puts the row first.
  EXPECT_NE(screen_.find("\x1b[5;10Hat"), std::string::npos);
  EXPECT_NE(screen_.find("pos=1,24 scrolled=2"), std::string::npos) << "cursor tracked through the scroll";
  // The way out: attributes off; no alternate screen at any time.
  EXPECT_NE(screen_.rfind("\x1b[m"), std::string::npos);
  EXPECT_EQ(screen_.find("\x1b[?1049h"), std::string::npos);
  // The modes must also be back after an ordinary return.
  ExpectModesRestored();
}

// With an unknown TERM the console falls back to plain ANSI codes, such as "\x1b[93m" for yellow
// and "\x1b[0m" for the reset, and in the C locale the three bytes between the brackets must come
// out as "->v".
TEST_F(PtyTest, UnknownTerminalAndPlainLocaleGetAnsiAndAsciiStandIns) {
  Start(
      [](TerminalConsole& console) {
        console.TextBackground(kLightGrey);
        console.TextColor(kYellow);
        console.ClrScr();
        console.Write("[\xc4\x10\x1f]");
        console.GotoXY(3, 2);
        return 0;
      },
      "no-such-terminal", "C");
  ASSERT_TRUE(ExitedWith(WaitForExit(), 0));
  EXPECT_NE(screen_.find("\x1b[93m"), std::string::npos) << "bright yellow";
  EXPECT_NE(screen_.find("\x1b[47m"), std::string::npos);
  EXPECT_NE(screen_.find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_NE(screen_.find("[->v]"), std::string::npos);
  EXPECT_NE(screen_.find("\x1b[2;3H"), std::string::npos);
  EXPECT_NE(screen_.find("\x1b[0m"), std::string::npos);
}

TEST_F(PtyTest, ReadLineEchoesAndErases) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    const std::string line = console.ReadLine();
    console.Write("<" + line + ">" + (console.EndRequested() ? "end" : "more"));
    const std::string second = console.ReadLine();
    console.Write("<" + second + ">" + (console.EndRequested() ? "end" : "more"));
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  // "ab" and then DEL, which erases the b: the erase puts the cursor back on column 7, where the b
  // stood after the five letters of READY and the a, writes a space and goes back there again.
  Send("ab\x7f");
  ASSERT_TRUE(WaitFor("ab"));
  // The up arrow adds nothing to the line, and CR ends it as "acd".
  Send("cd\x1b[A\r");
  ASSERT_TRUE(WaitFor("<acd>more"));
  // Echo, the visual erase, and CR LF (the pty adds its own CR to the LF).
  EXPECT_NE(screen_.find("READYab\x1b[1;7H \x1b[1;7Hcd\r\r\n<acd>"), std::string::npos);
  Send("\x04");  // Ctrl+D on an empty line: the end of input
  // The second ReadLine gives an empty line, and EndRequested is now true.
  EXPECT_TRUE(WaitFor("<>end"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, ALateCursorReportIsNotTakenForAKey) {
  // With no answer, WhereX and WhereY must give 1,1. The report that comes later must be thrown
  // away, not read as keys, so the only key is 'x' (scan code 45, character 120).
  cursorReport_.clear();  // this terminal is too slow to answer in time
  Start([](TerminalConsole& console) {
    console.Write("READY" + std::to_string(console.WhereX()) + "," + std::to_string(console.WhereY()));
    console.Write(KeyText(console.ReadKeyEvent()));
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY1,1"));
  Send("\x1b[12;40R");
  Send("x");
  EXPECT_TRUE(WaitFor("READY1,1[45,120,0]"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, ReadLineKeeps255Characters) {
  Start([](TerminalConsole& console) {
    const std::string line = console.ReadLine();
    console.Write("length=" + std::to_string(line.size()) + " last=" + line.back());
    return 0;
  });
  // 250 a's and 50 b's: the first 255 characters are kept, so the line ends with five b's.
  Send(std::string(250, 'a') + std::string(50, 'b') + "\r");
  EXPECT_TRUE(WaitFor("length=255 last=b"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, WindowSizeChangeIsFollowed) {
  Start([](TerminalConsole& console) {
    console.Write("size=" + std::to_string(console.Columns()) + "x" + std::to_string(console.Rows()));
    console.ReadKey();
    console.Write("size=" + std::to_string(console.Columns()) + "x" + std::to_string(console.Rows()));
    return 0;
  });
  ASSERT_TRUE(WaitFor("size=80x24"));
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  // The size is changed from the master side. Drain gives the signal time to arrive, and the key
  // then ends ReadKey, so the second size is written after the console has followed the change.
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);  // the kernel sends SIGWINCH
  Drain(100);
  Send("k");
  EXPECT_TRUE(WaitFor("size=100x30"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, TerminalIsRawWhileRunningAndRestoredAfterANormalEnd) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    console.ReadKey();
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  termios during{};
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  // While the child waits in ReadKey, canonical input, echo, signal keys, XON/XOFF and CR-to-NL
  // translation must all be off.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
  Send("x");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  ExpectModesRestored();
}

TEST_F(PtyTest, SigtermActsLikeEscAndTheProgramEndsItsOwnWay) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    std::string seen;
    while (!console.EndRequested()) {
      if (console.WaitForKey(1s)) seen += KeyText(console.ReadKeyEvent());
    }
    while (console.KeyPressed()) seen += KeyText(console.ReadKeyEvent());
    console.Write("END" + seen);
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  // SIGTERM must not kill the child. EndRequested must turn true and an Esc key must be queued,
  // read either in the main loop or by the final KeyPressed loop.
  kill(pid_, SIGTERM);
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  EXPECT_NE(screen_.find("END[1,27,0]"), std::string::npos);
  ExpectModesRestored();
}

TEST_F(PtyTest, FatalSignalRestoresTheTerminalAndStillKills) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    // Flushed so READY reaches the pty before the abort.
    console.Flush();
    std::raise(SIGABRT);
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  const std::optional<int> status = WaitForExit();
  ASSERT_TRUE(status.has_value());
  // The handler restores and then the process still dies by SIGABRT instead of exiting.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT);
  ExpectModesRestored();
  // The reset sequence must come after READY, that is, from the signal path and not from earlier
  // output.
  EXPECT_NE(screen_.find("\x1b[m", screen_.find("READY")), std::string::npos) << "attributes reset";
}

TEST_F(PtyTest, ExitCallRestoresTheTerminal) {
  Start([](TerminalConsole& console) -> int {
    console.Write("READY");
    console.Flush();
    // Not flushed: LAST can reach the screen only through the exit hooks.
    console.Write("LAST");
    std::exit(3);  // the destructor does not run: the exit hooks flush and restore
  });
  ASSERT_TRUE(WaitFor("READY"));
  EXPECT_TRUE(WaitFor("LAST"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 3));
  ExpectModesRestored();
}

TEST_F(PtyTest, HangUpEndsTheInputPromptlyWithoutSpinning) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    console.Flush();
    // Block for keys until the terminal goes away: it sends one Esc.
    while (console.ReadKey() != 27) {
    }
    if (!console.EndRequested()) return 1;
    if (console.KeyPressed()) return 2;  // only the one Esc
    // Once the terminal is gone, every read returns Esc at once, checked 100 times, each event
    // with scan code kEsc.
    for (int i = 0; i < 100; ++i) {
      if (console.ReadKey() != 27) return 3;  // never blocks: Esc at once
      if (console.ReadKeyEvent().scanCode != scan::kEsc) return 4;
    }
    const auto before = std::chrono::steady_clock::now();
    // WaitForKey must still sleep for nearly all of its 300 ms and report no key, so a polling
    // loop does not spin.
    if (console.WaitForKey(300ms)) return 5;
    if (std::chrono::steady_clock::now() - before < 250ms) return 6;  // it slept, not returned at once
    // Writing to the vanished terminal must not end the program or make it fail.
    console.Write("written to nowhere");
    console.Flush();
    return 0;
  });
  HangUpAndExpectACleanEnd(0.3);
}

TEST_F(PtyTest, AfterAHangUpAStuckPollIsEndedByAnotherEscSomeSecondsLater) {
  Start([](TerminalConsole& console) {
    SystemClock clock;
    Keyboard keyboard(console, clock);
    console.Write("READY");
    console.Flush();
    while (console.ReadKey() != 27) {
    }
    // The exit steps flush the keyboard and then poll a controller that may
    // never answer: the waits must not hold the program for ever, nor give
    // a healthy reset no time at all.
    keyboard.FlushKeyboard();
    const auto before = std::chrono::steady_clock::now();
    while (!keyboard.AbortRequested()) keyboard.WaitTenths(2);
    const auto waited = std::chrono::steady_clock::now() - before;
    if (waited < 3s) return 1;
    if (waited > 8s) return 2;
    return 0;
  });
  // Half a CPU second allows those seconds of short waits, not a busy loop.
  HangUpAndExpectACleanEnd(0.5);
}

TEST_F(PtyTest, ATenthsWaitIdlesInsteadOfSpinning) {
  Start([](TerminalConsole& console) {
    SystemClock clock;
    Keyboard keyboard(console, clock);
    console.Write("READY");
    keyboard.WaitTenths(30);  // about three seconds
    console.Write("DONE" + keyboard.KeyBuffer());
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  // The key is collected into KeyBuffer, and the wait runs on to its end.
  Send("k");  // collected, does not end the wait
  ASSERT_TRUE(WaitFor("DONEk"));
  rusage usage{};
  ASSERT_TRUE(ExitedWith(WaitForExit(&usage), 0));
  const double cpu = CpuSeconds(usage);
  // Under 0.3 CPU seconds for a wait of about three seconds shows that the wait sleeps.
  EXPECT_LT(cpu, 0.3);
}

}  // namespace
}  // namespace console
