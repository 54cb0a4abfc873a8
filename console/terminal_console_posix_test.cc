// The terminal console in a real pseudo-terminal: the child process runs a
// TerminalConsole on the slave side and does a scripted job; the test plays
// the operator on the master side and reads the bytes the screen receives.
#include "console/terminal_console_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

#include "console/console_contract_test_support.h"
#include "console/glyphs.h"
#include "console/keyboard.h"
#include "console/system_clock.h"
#include "console/terminal_restore_posix.h"

namespace console {
namespace {

using namespace std::chrono_literals;
using Job = std::function<int(TerminalConsole&)>;

constexpr auto kPatience = 10s;  // generous: the machine may be busy

std::string KeyText(const KeyEvent& key) {
  return "[" + std::to_string(key.scanCode) + "," + std::to_string(static_cast<unsigned char>(key.character)) + "," +
         std::to_string(key.state) + "]";
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `bytes` without escape sequences (CSI ones and the character-set choice).
std::string Visible(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 27) {
      text.push_back(bytes[i]);
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else {
      i += 2;  // ESC ( B and kin
    }
  }
  return text;
}

// What a repaint in `bytes` drew on `row`: the text after the row's cursor
// placement up to the next placement.
std::string RepaintedRow(std::string_view bytes, int row) {
  const std::string place = "\x1b[" + std::to_string(row) + ";1H";
  const std::size_t start = bytes.rfind(place);
  if (start == std::string_view::npos) return "<row " + std::to_string(row) + " not drawn>";
  const std::size_t from = start + place.size();
  // Up to the next placement: ESC [ digits ; digits H.
  std::size_t end = bytes.size();
  for (std::size_t at = bytes.find("\x1b[", from); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
    if (i < bytes.size() && bytes[i] == 'H') {
      end = at;
      break;
    }
  }
  return Visible(bytes.substr(from, end - from));
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::string shown;
      for (char c : screen_) shown += c == 27 ? std::string("\\e") : std::string(1, c);
      ADD_FAILURE() << "screen bytes: " << shown;
    }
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
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      setenv("TERM", term, 1);
      setenv("LC_ALL", locale, 1);
      std::setlocale(LC_ALL, "");  // as main does
      int rc;
      {
        TerminalConsole console(slave_, slave_);
        rc = job(console);
      }
      _exit(rc);
    }
  }

  void Send(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  /// Reads what the screen gets; answers the cursor-position query.
  void Drain(int waitMs) {
    pollfd fd{master_, POLLIN, 0};
    if (master_ < 0 || poll(&fd, 1, waitMs) <= 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) screen_.append(buffer, static_cast<std::size_t>(n));
    if (screen_.find("\x1b[6n", answered_) != std::string::npos) {
      answered_ = screen_.find("\x1b[6n", answered_) + 4;
      if (!cursorReport_.empty()) Send(cursorReport_);
    }
  }

  /// Reads until everything the child wrote has arrived: a pty hands bytes
  /// to the master a moment after the write, so a marker written behind them
  /// on the slave arrives after them.
  void CatchUpWithTheChildsOutput() {
    static constexpr std::string_view kMarker = "\x01" "caught-up" "\x01";
    if (master_ < 0 || slave_ < 0) return Drain(0);
    const std::size_t from = screen_.size();
    if (write(slave_, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) return Drain(0);
    if (!WaitFor(kMarker, from)) return;
    screen_.erase(screen_.find(kMarker, from), kMarker.size());
  }

  /// True once `text` has reached the screen (at or after byte `from`).
  bool WaitFor(std::string_view text, std::size_t from = 0) {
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
      const pid_t done = wait4(pid_, &status, WNOHANG, usage != nullptr ? usage : &ignored);
      if (done == pid_) {
        pid_ = -1;
        CatchUpWithTheChildsOutput();
        return status;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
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
    ASSERT_TRUE(WaitFor("READY"));
    CloseMaster();
    rusage usage{};
    const std::optional<int> status = WaitForExit(&usage);
    EXPECT_TRUE(ExitedWith(status, 0)) << (status ? *status : -1);
    EXPECT_LT(CpuSeconds(usage), cpuSeconds);
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  /// Runs `job` as a shell with job control would: in a process group of its
  /// own in the terminal's foreground, below a parent in the same session
  /// (the group is not orphaned, so SIGTSTP really stops it). pid_ is the
  /// parent; the job's pid is returned.
  pid_t StartInForeground(const Job& job) {
    int report[2];
    if (pipe(report) != 0) return -1;
    pid_ = fork();
    if (pid_ < 0) return -1;
    if (pid_ == 0) {
      close(master_);
      close(report[0]);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::setlocale(LC_ALL, "");
      const pid_t child = fork();
      if (child == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
        tcsetpgrp(slave_, getpid());
        signal(SIGTTOU, SIG_DFL);
        const pid_t self = getpid();
        [[maybe_unused]] const ssize_t n = write(report[1], &self, sizeof self);
        close(report[1]);
        int rc;
        {
          TerminalConsole console(slave_, slave_);
          rc = job(console);
        }
        _exit(rc);
      }
      close(report[1]);
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
    }
    close(report[1]);
    pid_t child = -1;
    if (read(report[0], &child, sizeof child) != sizeof child) child = -1;
    close(report[0]);
    return child;
  }

  /// The process state letter from /proc ('T' stopped, 'S' sleeping...).
  static char ProcessState(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return '?';
    char line[512] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    const char* close = std::strrchr(line, ')');
    return close != nullptr && close + 2 < line + n ? close[2] : '?';
  }

  /// True once the slave side is in raw mode again, within the patience.
  bool WaitForRawMode() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      termios now{};
      if (tcgetattr(slave_, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      Drain(20);
    }
  }

  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);  // the kernel sends SIGWINCH
  }

  void ExpectModesRestored() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
  }

  static bool ExitedWith(std::optional<int> status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string screen_;
  std::size_t answered_ = 0;
  std::string cursorReport_ = "\x1b[1;1R";
};

// ---- The table of keyboard behaviours, on the real terminal ------------------

/// Writes all of `bytes` to `fd`; false when it could not.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// In the console's process: asks the test, at the master side, to play the
/// operator, and waits for its word that it is done.
class PtyTypist : public contract::Typist {
 public:
  PtyTypist(int ask, int done) : ask_(ask), done_(done) {}
  void Type(const std::vector<contract::TypedKey>& keys) override {
    std::string bytes;
    for (const contract::TypedKey& key : keys) bytes += key.bytes;
    Ask('T', bytes);
  }
  void EndInput() override { Ask('H', ""); }
  void EndSignal() override { Ask('K', ""); }

 private:
  void Ask(char what, const std::string& bytes) {
    const std::string message = std::string(1, what) + static_cast<char>(bytes.size()) + bytes;
    if (!WriteAll(ask_, message)) _exit(90);
    char word = 0;
    while (read(done_, &word, 1) < 0 && errno == EINTR) {
    }
  }
  int ask_, done_;
};

class PtyContract : public PtyTest, public ::testing::WithParamInterface<contract::Behaviour> {};

TEST_P(PtyContract, TheTerminalConsoleBehavesAsTheTableSays) {
  // No answer to the start's cursor query: nothing but the typed keys ever
  // waits in the terminal's input.
  cursorReport_.clear();
  int ask[2], done[2], result[2];
  ASSERT_EQ(pipe(ask), 0);
  ASSERT_EQ(pipe(done), 0);
  ASSERT_EQ(pipe(result), 0);
  const contract::Behaviour behaviour = GetParam();
  Start([&](TerminalConsole& console) {
    close(ask[0]);
    close(done[1]);
    close(result[0]);
    SystemClock clock;
    PtyTypist typist(ask[1], done[0]);
    const std::string seen = contract::Run(behaviour, console, clock, typist);
    return WriteAll(result[1], seen) ? 0 : 91;
  });
  close(ask[1]);
  close(done[0]);
  close(result[1]);
  // Plays the operator until the console's process has done its part.
  for (;;) {
    char head[2];
    ssize_t n;
    while ((n = read(ask[0], head, 2)) < 0 && errno == EINTR) {
    }
    if (n != 2) break;
    std::string bytes(static_cast<unsigned char>(head[1]), '\0');
    if (!bytes.empty()) {
      ASSERT_EQ(read(ask[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    if (head[0] == 'T') {
      Send(bytes);
      // Done once the bytes wait in the terminal's input, unread.
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      int waiting = 0;
      while ((ioctl(slave_, FIONREAD, &waiting) != 0 || waiting < static_cast<int>(bytes.size())) &&
             std::chrono::steady_clock::now() < deadline) {
        Drain(1);
      }
      ASSERT_GE(waiting, static_cast<int>(bytes.size())) << "the keys never reached the terminal";
    } else if (head[0] == 'H') {
      CloseMaster();
    } else if (head[0] == 'K') {
      kill(pid_, SIGTERM);
    }
    ASSERT_TRUE(WriteAll(done[1], "!"));
  }
  close(ask[0]);
  close(done[1]);
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
  close(result[0]);
  EXPECT_EQ(seen, behaviour.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PtyContract, ::testing::ValuesIn(contract::Behaviours()),
                         [](const ::testing::TestParamInfo<contract::Behaviour>& b) { return std::string(b.param.name); });

// ---- What the line's waits wait on -------------------------------------------------

TEST_F(PtyTest, TheStopHandlesWakeForWhatIsNewAndNeverStaySignalled) {
  int ack[2], result[2];
  ASSERT_EQ(pipe(ack), 0);
  ASSERT_EQ(pipe(result), 0);
  Start([&](TerminalConsole& console) {
    console.Write("READY");
    console.Flush();
    // A line's wait: sleeps on the handles, then looks for the stop.
    std::string woke;
    int wakes = 0;
    std::optional<std::chrono::steady_clock::time_point> endedSince;
    while (!endedSince || std::chrono::steady_clock::now() < *endedSince + 300ms) {
      const std::vector<std::intptr_t> handles = console.StopHandles();
      std::vector<pollfd> fds;
      for (std::intptr_t handle : handles) fds.push_back({static_cast<int>(handle), POLLIN, 0});
      if (poll(fds.data(), fds.size(), 100) > 0) {
        ++wakes;
        const char what = console.TakeEsc() ? 'E' : 'w';
        woke.push_back(what);
        if (write(ack[1], &what, 1) != 1) return 3;
      }
      if (!endedSince && console.EndRequested()) endedSince = std::chrono::steady_clock::now();
    }
    // The key that was no stop is still there for whoever reads keys.
    woke += " " + std::to_string(wakes) + " " + std::to_string(console.ReadKey());
    return WriteAll(result[1], woke) ? 0 : 4;
  });
  close(ack[1]);
  close(result[1]);
  ASSERT_TRUE(WaitFor("READY"));
  // Each wake is acknowledged; none may be missing, none may come extra.
  auto wake = [&ack] {
    pollfd fd{ack[0], POLLIN, 0};
    char what = '?';
    if (poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) > 0 && read(ack[0], &what, 1) != 1) {
      what = '?';
    }
    return what;
  };
  Send("a");
  EXPECT_EQ(wake(), 'w') << "a key that is no stop";
  Send("\x1b");
  EXPECT_EQ(wake(), 'E') << "Esc";
  Resize(100, 30);  // the wake pipe: taken in, no stop
  EXPECT_EQ(wake(), 'w') << "a new window size";
  CloseMaster();  // the end's Esc
  EXPECT_EQ(wake(), 'E') << "the hang-up";
  rusage usage{};
  const std::optional<int> status = WaitForExit(&usage);
  ASSERT_TRUE(ExitedWith(status, 0)) << (status ? *status : -1);
  std::string woke;
  char buffer[64];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) woke.append(buffer, static_cast<std::size_t>(n));
  // Four things came, four wakes: nothing stayed signalled, before or after the end.
  EXPECT_EQ(woke, "wEwE 4 97");
  EXPECT_LT(CpuSeconds(usage), 0.3);
  close(ack[0]);
  close(result[0]);
}

// ---- Keys ------------------------------------------------------------------------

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
    const std::size_t from = screen_.size();
    Send(c.bytes);
    ASSERT_TRUE(WaitFor(c.shown, from)) << "sent " << c.bytes.substr(c.bytes[0] == 27 ? 1 : 0);
    EXPECT_EQ(screen_.substr(from), c.shown) << "exactly one key";
  }
  // A sequence split across two writes is still one key.
  const std::size_t from = screen_.size();
  Send("\x1b[1;");
  Drain(5);
  Send("2A");
  ASSERT_TRUE(WaitFor("[72,0,16]", from));
  Drain(50);
  EXPECT_EQ(screen_.substr(from), "[72,0,16]");
  Send("q");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, ReadKeyGivesZeroThenTheCodeAndKeyPressedConsumesNothing) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    while (!console.WaitForKey(100ms)) {
    }
    // Polling many times takes nothing away.
    for (int i = 0; i < 5; ++i) {
      if (!console.KeyPressed()) return 2;
    }
    std::string got;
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
  cursorReport_ = "\x1b[3;5R";
  Start([](TerminalConsole& console) {
    const std::string start = "start=" + std::to_string(console.WhereX()) + "," + std::to_string(console.WhereY());
    console.TextBackground(kLightGrey);
    console.TextColor(kBlue);
    console.ClrScr();
    console.Write(start + "|\xc4\x10\x11\x1e\x1f|");
    console.GotoXY(10, 5);
    console.Write("at");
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
  EXPECT_NE(screen_.find("\x1b[5;10Hat"), std::string::npos);
  EXPECT_NE(screen_.find("pos=1,24 scrolled=2"), std::string::npos) << "cursor tracked through the scroll";
  // The way out: attributes off; no alternate screen at any time.
  EXPECT_NE(screen_.rfind("\x1b[m"), std::string::npos);
  EXPECT_EQ(screen_.find("\x1b[?1049h"), std::string::npos);
  ExpectModesRestored();
}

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

TEST_F(PtyTest, NoColorKeepsTheTerminalsColoursAndTheLayout) {
  // The choice is made when the console starts: the child inherits it.
  setenv("NO_COLOR", "1", 1);
  Start([](TerminalConsole& console) {
    console.TextBackground(kLightGrey);
    console.TextColor(kBlue);
    console.ClrScr();
    console.Write("\xc4\x10");
    console.GotoXY(10, 5);
    console.Write("at");
    return 0;
  });
  unsetenv("NO_COLOR");
  ASSERT_TRUE(ExitedWith(WaitForExit(), 0));
  EXPECT_EQ(screen_.find("\x1b[47m"), std::string::npos) << "no grey background";
  EXPECT_EQ(screen_.find("\x1b[34m"), std::string::npos) << "no blue text";
  EXPECT_NE(screen_.find("\x1b[H\x1b[2J"), std::string::npos) << "the screen is still cleared";
  EXPECT_NE(screen_.find("\xe2\x94\x80\xe2\x96\xba"), std::string::npos) << "the same glyphs";
  EXPECT_NE(screen_.find("\x1b[5;10Hat"), std::string::npos) << "the same places";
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
  Send("ab\x7f");
  ASSERT_TRUE(WaitFor("ab"));
  Send("cd\x1b[A\r");
  ASSERT_TRUE(WaitFor("<acd>more"));
  // Echo, the visual erase, and CR LF (the pty adds its own CR to the LF).
  EXPECT_NE(screen_.find("READYab\x1b[1;7H \x1b[1;7Hcd\r\r\n<acd>"), std::string::npos);
  Send("\x04");  // Ctrl+D on an empty line: the end of input
  EXPECT_TRUE(WaitFor("<>end"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, ALateCursorReportIsNotTakenForAKey) {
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
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);  // the kernel sends SIGWINCH
  Drain(100);
  Send("k");
  EXPECT_TRUE(WaitFor("size=100x30"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, WriteGlyphsDrawsControlBytesWithoutMovingTheCursor) {
  Start([](TerminalConsole& console) {
    console.Write("A");
    console.WriteGlyphs("\r\n\b\t\a\x1b");
    console.Write("Z pos=" + std::to_string(console.WhereX()) + "," + std::to_string(console.WhereY()));
    return 0;
  });
  ASSERT_TRUE(ExitedWith(WaitForExit(), 0));
  std::string glyphs;
  for (char c : std::string("\r\n\b\t\a\x1b")) glyphs += GlyphBytes(static_cast<uint8_t>(c), GlyphMode::Utf8);
  EXPECT_NE(screen_.find("A" + glyphs + "Z pos=8,1"), std::string::npos);
  EXPECT_EQ(screen_.find('\a'), std::string::npos) << "no bell";
}

// A screen with colours, a field away from the cursor and the cursor after
// "READY"; each key is shown, then acknowledged on `ack`; 'q' ends.
int DrawAndEchoKeys(TerminalConsole& console, int ack) {
  console.TextBackground(kLightGrey);
  console.TextColor(kBlue);
  console.ClrScr();
  console.Write("line one\r\nline two");
  console.GotoXY(30, 5);
  console.TextColor(kRed);
  console.Write("FIELD");
  console.TextColor(kBlue);
  console.GotoXY(1, 3);
  console.Write("READY");
  for (;;) {
    const KeyEvent key = console.ReadKeyEvent();
    if (key.character == 'q' || console.EndRequested()) return 0;
    console.Write(KeyText(key));
    console.Flush();
    if (ack >= 0 && write(ack, "!", 1) != 1) return 3;
  }
}

TEST_F(PtyTest, ANewWindowSizeRedrawsTheScreenAndANarrowOneHoldsItBack) {
  int ack[2];
  ASSERT_EQ(pipe(ack), 0);
  Start([&ack](TerminalConsole& console) { return DrawAndEchoKeys(console, ack[1]); });
  close(ack[1]);
  ASSERT_TRUE(WaitFor("READY"));

  std::size_t from = screen_.size();
  Resize(100, 30);
  ASSERT_TRUE(WaitFor("\x1b[3;6H", from)) << "the cursor back after READY";
  std::string repaint = screen_.substr(from);
  EXPECT_EQ(RepaintedRow(repaint, 1), "line one" + std::string(92, ' '));
  EXPECT_EQ(RepaintedRow(repaint, 3), "READY" + std::string(95, ' '));
  EXPECT_EQ(RepaintedRow(repaint, 5), std::string(29, ' ') + "FIELD" + std::string(66, ' '));
  EXPECT_EQ(RepaintedRow(repaint, 30), std::string(100, ' '));
  EXPECT_NE(repaint.find("\x1b[31m\x1b[47mFIELD"), std::string::npos) << "the field in its colours";

  // Too narrow: a note, and nothing of the screen, until it is wide again.
  from = screen_.size();
  Resize(60, 30);
  ASSERT_TRUE(WaitFor("Terminal too narrow: 80 columns needed", from));
  Send("a");
  char byte = 0;
  ASSERT_EQ(read(ack[0], &byte, 1), 1);
  Drain(50);
  EXPECT_EQ(screen_.find("[30,97,0]", from), std::string::npos) << "written while too narrow";
  from = screen_.size();
  Resize(80, 24);
  ASSERT_TRUE(WaitFor("\x1b[3;15H", from));
  repaint = screen_.substr(from);
  EXPECT_EQ(RepaintedRow(repaint, 3), "READY[30,97,0]" + std::string(66, ' '));
  EXPECT_EQ(RepaintedRow(repaint, 5), std::string(29, ' ') + "FIELD" + std::string(46, ' '));

  Send("q");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  close(ack[0]);
}

TEST_F(PtyTest, AStopThatCannotStopStillLeavesTheTerminalRawAndRedrawn) {
  // The child leads its own session: its group is orphaned, and the kernel
  // drops SIGTSTP's stop. The terminal is restored, then taken back at once.
  Start([](TerminalConsole& console) { return DrawAndEchoKeys(console, -1); });
  ASSERT_TRUE(WaitFor("READY"));
  const std::size_t from = screen_.size();
  kill(pid_, SIGTSTP);
  ASSERT_TRUE(WaitFor("\x1b[3;6H", from));
  const std::string after = screen_.substr(from);
  EXPECT_LT(after.find("\x1b[39;49m"), after.find("\x1b[1;1H")) << "restored before the redraw";
  EXPECT_EQ(RepaintedRow(after, 1), "line one" + std::string(72, ' '));
  ASSERT_TRUE(WaitForRawMode());
  Send("x");
  EXPECT_TRUE(WaitFor("\x1b[3;6H[45,120,0]", from));
  Send("q");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

// Where the child's restore hook reports that it ran.
int g_hookReport = -1;

/// How many times the hook has reported so far (the pipe is non-blocking).
int HookRuns(int readEnd) {
  int runs = 0;
  char byte = 0;
  while (read(readEnd, &byte, 1) == 1) ++runs;
  return runs;
}

TEST_F(PtyTest, AnotherDevicesRestoreRunsOnTheWayOutButNotOnAStop) {
  // The serial line hangs its restore on the terminal's: a stop must leave
  // the line as the session set it, since the session goes on after it.
  int report[2];
  ASSERT_EQ(pipe2(report, O_NONBLOCK), 0);
  g_hookReport = report[1];
  Start([](TerminalConsole& console) {
    terminal_restore::AlsoRestore([] { [[maybe_unused]] const ssize_t n = write(g_hookReport, "h", 1); });
    return DrawAndEchoKeys(console, -1);
  });
  close(report[1]);
  ASSERT_TRUE(WaitFor("READY"));
  const std::size_t from = screen_.size();
  kill(pid_, SIGTSTP);
  ASSERT_TRUE(WaitFor("\x1b[3;6H", from));
  ASSERT_TRUE(WaitForRawMode());
  Send("x");
  ASSERT_TRUE(WaitFor("\x1b[3;6H[45,120,0]", from));
  EXPECT_EQ(HookRuns(report[0]), 0) << "ran on the stop";
  Send("q");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  EXPECT_EQ(HookRuns(report[0]), 1) << "runs once at the exit";
  close(report[0]);
}

TEST_F(PtyTest, StopRestoresTheTerminalAndContinueTakesItBackAndRedraws) {
  const pid_t job = StartInForeground([](TerminalConsole& console) { return DrawAndEchoKeys(console, -1); });
  ASSERT_GT(job, 0);
  ASSERT_TRUE(WaitFor("READY"));
  ASSERT_TRUE(WaitForRawMode());

  kill(job, SIGTSTP);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (ProcessState(job) != 'T' && std::chrono::steady_clock::now() < deadline) Drain(20);
  ASSERT_EQ(ProcessState(job), 'T') << "stopped for real";
  ExpectModesRestored();
  // Written before the stop; the pty may hand the bytes over a moment later.
  EXPECT_TRUE(WaitFor("\x1b[?25h", screen_.find("READY"))) << "cursor shown while stopped";

  // What a shell's fg does once the job has the terminal again.
  const std::size_t from = screen_.size();
  kill(job, SIGCONT);
  ASSERT_TRUE(WaitForRawMode());
  ASSERT_TRUE(WaitFor("\x1b[3;6H", from));
  const std::string repaint = screen_.substr(from);
  EXPECT_EQ(RepaintedRow(repaint, 1), "line one" + std::string(72, ' '));
  EXPECT_EQ(RepaintedRow(repaint, 5), std::string(29, ' ') + "FIELD" + std::string(46, ' '));
  // One key without Enter arrives at once.
  Send("x");
  EXPECT_TRUE(WaitFor("\x1b[3;6H[45,120,0]", from));
  Send("q");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  ExpectModesRestored();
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
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
  Send("x");
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  ExpectModesRestored();
}

struct EndSignalCase {
  const char* name;
  int number;
};

class PtyEndSignalTest : public PtyTest, public ::testing::WithParamInterface<EndSignalCase> {};

TEST_P(PtyEndSignalTest, ActsLikeEscAndTheProgramEndsItsOwnWay) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    std::string seen;
    while (!console.EndRequested()) {
      if (console.WaitForKey(1s)) seen += KeyText(console.ReadKeyEvent());
    }
    while (console.KeyPressed()) seen += KeyText(console.ReadKeyEvent());
    console.Write("END" + seen + " signal=" + std::to_string(console.EndSignal()));
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  kill(pid_, GetParam().number);
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  EXPECT_NE(screen_.find("END[1,27,0] signal=" + std::to_string(GetParam().number)), std::string::npos)
      << "one Esc, and the signal noted for the exit status";
  ExpectModesRestored();
}

// Every signal whose default ends the process, but the program's own faults.
INSTANTIATE_TEST_SUITE_P(Signals, PtyEndSignalTest,
                         ::testing::Values(EndSignalCase{"Terminate", SIGTERM}, EndSignalCase{"HangUp", SIGHUP},
                                           EndSignalCase{"Interrupt", SIGINT}, EndSignalCase{"Quit", SIGQUIT},
                                           EndSignalCase{"UserOne", SIGUSR1}, EndSignalCase{"UserTwo", SIGUSR2},
                                           EndSignalCase{"Alarm", SIGALRM}, EndSignalCase{"VirtualAlarm", SIGVTALRM},
                                           EndSignalCase{"Profiling", SIGPROF}, EndSignalCase{"Io", SIGIO},
                                           EndSignalCase{"CpuLimit", SIGXCPU}, EndSignalCase{"Power", SIGPWR},
                                           EndSignalCase{"RealTimeFirst", SIGRTMIN},
                                           EndSignalCase{"RealTimeLast", SIGRTMAX}),
                         [](const ::testing::TestParamInfo<EndSignalCase>& caseInfo) { return caseInfo.param.name; });

// A file-size limit met by a write is that write's failure (EFBIG), which
// the service log takes as a full disk: the program goes on.
TEST_F(PtyTest, AFileSizeLimitFailsTheWriteAndTheProgramGoesOn) {
  char path[] = "/tmp/carousel-size-limit-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  Start([file](TerminalConsole& console) {
    rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string bytes(64, 'x');
    const ssize_t written = write(file, bytes.data(), bytes.size());
    const ssize_t past = write(file, bytes.data(), bytes.size());
    const int error = errno;
    console.Write("WROTE " + std::to_string(written) + " THEN " + std::to_string(past) +
                  (error == EFBIG ? " EFBIG" : " ?") + " signal=" + std::to_string(console.EndSignal()));
    return 0;
  });
  ASSERT_TRUE(WaitFor("WROTE 16 THEN -1 EFBIG signal=0"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  close(file);
  unlink(path);
}

// The wait for a key also watches another descriptor (a serial line) for its
// hang-up, never for its data: data that comes there leaves the wait alone.
TEST_F(PtyTest, AWaitForAKeyWakesForAWatchedHangUpButNotForItsData) {
  int line[2];
  ASSERT_EQ(pipe(line), 0);
  Start([&line](TerminalConsole& console) {
    close(line[1]);
    console.Write("READY");
    const bool first = console.WaitForKeyWatching({line[0]}, std::nullopt);
    console.Write(first ? "KEY" + KeyText(console.ReadKeyEvent()) : "WOKEN");
    const bool second = console.WaitForKeyWatching({line[0]}, std::nullopt);
    console.Write(second ? "KEY AGAIN" : "HUNG UP");
    return 0;
  });
  close(line[0]);
  ASSERT_TRUE(WaitFor("READY"));
  ASSERT_EQ(write(line[1], "1\r\n", 3), 3);  // a late reply on the line
  Send("k");
  ASSERT_TRUE(WaitFor("KEY[37,107,0]"));
  close(line[1]);
  ASSERT_TRUE(WaitFor("HUNG UP"));
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
}

TEST_F(PtyTest, TheFirstEndSignalIsTheOneThatCounts) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  Start([&go](TerminalConsole& console) {
    console.Write("READY");
    while (!console.EndRequested()) console.WaitForKey(1s);
    console.Write("FIRST");
    console.Flush();
    // A handler runs before a read that it interrupted returns: once the byte
    // is read, the second signal has been handled.
    char byte = 0;
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    console.Write(" signal=" + std::to_string(console.EndSignal()));
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  kill(pid_, SIGINT);
  ASSERT_TRUE(WaitFor("FIRST"));
  kill(pid_, SIGTERM);
  ASSERT_EQ(write(go[1], "!", 1), 1);
  EXPECT_TRUE(ExitedWith(WaitForExit(), 0));
  EXPECT_NE(screen_.find("FIRST signal=" + std::to_string(SIGINT)), std::string::npos);
  close(go[0]);
  close(go[1]);
}

TEST_F(PtyTest, FatalSignalRestoresTheTerminalAndStillKills) {
  Start([](TerminalConsole& console) {
    console.Write("READY");
    console.Flush();
    std::raise(SIGABRT);
    return 0;
  });
  ASSERT_TRUE(WaitFor("READY"));
  const std::optional<int> status = WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT);
  ExpectModesRestored();
  EXPECT_NE(screen_.find("\x1b[m", screen_.find("READY")), std::string::npos) << "attributes reset";
}

TEST_F(PtyTest, ExitCallRestoresTheTerminal) {
  Start([](TerminalConsole& console) -> int {
    console.Write("READY");
    console.Flush();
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
    for (int i = 0; i < 100; ++i) {
      if (console.ReadKey() != 27) return 3;  // never blocks: Esc at once
      if (console.ReadKeyEvent().scanCode != scan::kEsc) return 4;
    }
    const auto before = std::chrono::steady_clock::now();
    if (console.WaitForKey(300ms)) return 5;
    if (std::chrono::steady_clock::now() - before < 250ms) return 6;  // it slept, not returned at once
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
  Send("k");  // collected, does not end the wait
  ASSERT_TRUE(WaitFor("DONEk"));
  rusage usage{};
  ASSERT_TRUE(ExitedWith(WaitForExit(&usage), 0));
  const double cpu = CpuSeconds(usage);
  EXPECT_LT(cpu, 0.3);
}

}  // namespace
}  // namespace console
