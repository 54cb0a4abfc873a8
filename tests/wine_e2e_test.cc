// The Windows program under wine, in a real terminal (tmux), against the real
// simulator: wine's COM1 is the simulator's pseudo-terminal. What reaches the
// controller must be what the Linux program sends.
//
// Needs CAROUSEL_WINDOWS_EXE (the .exe) and WINEPREFIX (a prepared prefix);
// the Windows build's test run sets both.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/log_reading.h"
#include "tests/ser2net_server.h"
#include "tests/wine_com_port.h"
#include "tests/wine_simulator.h"

namespace {

using e2e::FieldOf;
using e2e::Quote;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using e2e::WindowsPath;
using e2e::WineComPort;
using namespace std::chrono_literals;

// Wine starts slowly on a loaded machine: deadlines for state, never sleeps.
constexpr auto kWineStart = 120s;
constexpr auto kScreenChange = 60s;

const std::vector<std::string> kCarousel = {"--levels", "17", "--serial", "4711", "--carpos", "12",
                                            "--lift-speed", "20000"};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class WineSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(exe_.empty()) << "CAROUSEL_WINDOWS_EXE names no program";
    ASSERT_EQ(access(exe_.c_str(), R_OK), 0) << exe_;
    ASSERT_FALSE(prefix_.empty()) << "WINEPREFIX names no prefix";
    simulator_ = std::make_unique<Simulator>(dir_, kCarousel);
    ASSERT_TRUE(simulator_->Started()) << simulator_->Log();
    char pty[PATH_MAX];
    ASSERT_NE(realpath(simulator_->Link().c_str(), pty), nullptr) << simulator_->Link();
    com1_ = std::make_unique<WineComPort>(prefix_, pty);
    ASSERT_TRUE(com1_->Mapped());
  }

  /// The Windows program with `arguments`, its service logs in the scratch folder's "logs".
  std::string Program(const std::string& arguments = "") const {
    return "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix_) +
           " CAROUSEL_LOG_DIR=" + Quote(WindowsPath(LogFolder())) + " wine " + Quote(exe_) + arguments;
  }

  std::string Command() const {
    // wine turns the terminal's interrupt into the program's Ctrl+C event.
    // The program runs as a job of its own in the foreground, so that the
    // interrupt reaches it and not the test's shells around it.
    return "bash -mc " + Quote(Program());
  }

  std::string LogFolder() const { return dir_.File("logs"); }

  /// The session's log: every frame the simulator saw, ended for `reason`.
  std::vector<servicelog::JsonObject> ExpectLogOfTheSession(const std::string& reason) const {
    const std::string file = e2e::OnlyLogFile(LogFolder());
    EXPECT_THAT(file, ::testing::EndsWith("-COM1.jsonl"));
    if (file.empty()) return {};
    const std::vector<servicelog::JsonObject> lines = e2e::LogLines(file);
    EXPECT_EQ(e2e::FramesDisagree(lines, simulator_->Requests()), "");
    EXPECT_THAT(e2e::Events(lines, "port"), ::testing::ElementsAre("COM1 \\\\.\\COM1"));
    EXPECT_THAT(e2e::Events(lines, "operator"), ::testing::ElementsAre("Otto"));
    EXPECT_THAT(e2e::Events(lines, "end"), ::testing::ElementsAre(reason));
    if (!lines.empty()) {
      EXPECT_NE(e2e::Text(lines.front(), "user"), "");
      EXPECT_NE(e2e::Text(lines.front(), "host"), "");
      EXPECT_THAT(e2e::Text(lines.front(), "time"), ::testing::MatchesRegex(".*T.*[-+][0-9][0-9]:[0-9][0-9]"));
    }
    return lines;
  }

  /// Starts the program and goes from the safety notice to the menu.
  void LogIn() {
    terminal_ = std::make_unique<Terminal>(dir_, Command(), 80, 25);
    ASSERT_TRUE(e2e::LogIn(*terminal_, "1", "Otto", kWineStart));
    ASSERT_TRUE(e2e::WaitForFirstPass(*terminal_, kScreenChange)) << terminal_->ScreenText() << simulator_->Log();
  }

  bool WaitForRequest(std::size_t from, const std::string& request) const {
    return simulator_->WaitForRequest(from, request, kScreenChange);
  }

  /// The number of requests once the menu pass after a command has taken
  /// its two lift readings: the menu then waits for a key.
  std::size_t SettledCount() const {
    EXPECT_TRUE(simulator_->WaitForPassEnd(kScreenChange));
    return simulator_->Requests().size();
  }

  const std::string exe_ = Environment("CAROUSEL_WINDOWS_EXE");
  const std::string prefix_ = Environment("WINEPREFIX");
  ScratchDir dir_;
  std::unique_ptr<Simulator> simulator_;
  std::unique_ptr<WineComPort> com1_;
  std::unique_ptr<Terminal> terminal_;  // ends before wine's COM1 is put back
};

TEST_F(WineSessionTest, NoticeToMenuALiftKeyThenEscSendTheLinuxProgramsRequests) {
  ASSERT_NO_FATAL_FAILURE(LogIn());

  // The link came up through wine's COM1: "CR" was answered and the
  // configuration read and activated before the menu.
  const auto opening = simulator_->Requests();
  ASSERT_FALSE(opening.empty());
  EXPECT_EQ(opening.front(), "CR");
  EXPECT_THAT(opening, ::testing::Contains("ST 1801"));
  // The rule and the arrow glyphs came through as characters of their own.
  const std::string screen = terminal_->ScreenText();
  EXPECT_NE(screen.find("\u2500\u2500\u2500\u2500"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u25b2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u25bc"), std::string::npos) << screen;

  // A lift key (higher transfer position), moved in safe mode.
  std::size_t before = SettledCount();
  terminal_->SendText("F");
  ASSERT_TRUE(WaitForRequest(before, "WR DM6 2120")) << ::testing::PrintToString(simulator_->RequestsFrom(before));
  ASSERT_TRUE(WaitUntil([&] { return FieldOf(terminal_->Screen(), "Actual Lift Position", 30, 34) == " 2120"; },
                        kScreenChange))
      << terminal_->ScreenText();
  EXPECT_THAT(simulator_->RequestsFrom(before), ::testing::Contains("RD T13"));

  // Shift+Up: the scan code and the Shift state came through wine: a step of 200.
  before = SettledCount();
  terminal_->SendKeys({"S-Up"});
  ASSERT_TRUE(WaitForRequest(before, "WR DM6 2320")) << ::testing::PrintToString(simulator_->RequestsFrom(before));
  ASSERT_TRUE(WaitUntil([&] { return FieldOf(terminal_->Screen(), "Actual Lift Position", 30, 34) == " 2320"; },
                        kScreenChange))
      << terminal_->ScreenText();

  // Esc: the exit steps, then "CQ", and the program ends.
  before = SettledCount();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(kScreenChange)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  ASSERT_TRUE(simulator_->WaitForLastRequest("CQ", kScreenChange));
  EXPECT_EQ(e2e::WithoutReadyPolls(simulator_->RequestsFrom(before)), e2e::kExitSteps);
  EXPECT_EQ(simulator_->Collisions(), 0);

  // The session's log, and its report as the technician asks for it.
  const std::vector<servicelog::JsonObject> lines = ExpectLogOfTheSession("Esc");
  EXPECT_THAT(e2e::Events(lines, "key"), ::testing::ElementsAre("F Higher x-Fer.Position", "Shift+Up Lift Up 200", "Esc Quit"));
  const std::string report = dir_.File("report.txt");
  ASSERT_EQ(std::system((Program(" --log") + " >" + Quote(report) + " 2>&1").c_str()), 0) << e2e::ReadFile(report);
  const std::string shown = e2e::ReadFile(report);
  EXPECT_THAT(shown, ::testing::HasSubstr("  Operator       Otto"));
  EXPECT_THAT(shown, ::testing::HasSubstr("  Device         serial number 4711"));
  EXPECT_THAT(shown, ::testing::ContainsRegex("F +Higher x-Fer.Position +done .* lift to [0-9]+, ready after [0-9.]+ s"));
  EXPECT_THAT(shown, ::testing::HasSubstr("  Reason         Esc at the menu\n  Exit status    0\n"));
  EXPECT_THAT(shown, ::testing::HasSubstr("  Log state      intact: "));
  EXPECT_THAT(shown, ::testing::ContainsRegex(e2e::FaultsOfALoadedMachine()));

  // The Windows log's chain, hashed by BCrypt, checked by the Windows program.
  const std::string verified = dir_.File("verify.txt");
  ASSERT_EQ(std::system((Program(" --verify") + " >" + Quote(verified) + " 2>&1").c_str()), 0) << e2e::ReadFile(verified);
  EXPECT_THAT(e2e::ReadFile(verified), ::testing::ContainsRegex(": intact: [0-9]+ lines chained from the start to the "
                                                                "seal after the session's end\r?\n  Signature: holds: "
                                                                "signed by this installation's key [0-9a-f]{64}\r?\n  "
                                                                "Hash of line [0-9]+, the last: [0-9a-f]{64}"));
  // One byte of the operator's line changed in a copy.
  std::string text = e2e::ReadFile(e2e::OnlyLogFile(LogFolder()));
  const std::size_t otto = text.find("\"detail\":\"Otto\"");
  ASSERT_NE(otto, std::string::npos);
  text[otto + 10] = 'X';
  const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(otto), '\n')) + 1;
  std::ofstream(dir_.File("altered.jsonl"), std::ios::binary) << text;
  const std::string altered = dir_.File("altered.txt");
  const int status = std::system((Program(" --verify " + Quote(WindowsPath(dir_.File("altered.jsonl")))) + " >" +
                                  Quote(altered) + " 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_THAT(e2e::ReadFile(altered), ::testing::HasSubstr(": ALTERED after it was written: line " + std::to_string(line) +
                                                            " was changed"));
}

TEST_F(WineSessionTest, CtrlCAtTheMenuIsAKeyThatBeepsAndTheSessionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const std::size_t before = SettledCount();
  terminal_->SendKeys({"C-c"});
  // Read as the menu's key: a beep, then the next pass reads the lift again.
  ASSERT_TRUE(WaitUntil([&] { return simulator_->RequestsFrom(before).size() >= 2; }, kScreenChange)) << terminal_->ScreenText();
  EXPECT_THAT(simulator_->RequestsFrom(before), ::testing::ElementsAre("RD DM6", "RD DM6"));
  EXPECT_FALSE(terminal_->Exited());
  // The session goes on: a lift key still moves, and Esc still ends it.
  const std::size_t moved = SettledCount();
  terminal_->SendKeys({"Up"});
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto requests = simulator_->RequestsFrom(moved);
        return std::any_of(requests.begin(), requests.end(),
                           [](const std::string& r) { return r.rfind("WR DM6 ", 0) == 0; });
      },
      kScreenChange))
      << ::testing::PrintToString(simulator_->RequestsFrom(moved));
  const std::size_t ending = SettledCount();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(kScreenChange)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  ASSERT_TRUE(simulator_->WaitForLastRequest("CQ", kScreenChange));
  EXPECT_EQ(e2e::WithoutReadyPolls(simulator_->RequestsFrom(ending)), e2e::kExitSteps);
  const std::vector<servicelog::JsonObject> lines = ExpectLogOfTheSession("Esc");
  EXPECT_THAT(e2e::Events(lines, "key"), ::testing::ElementsAre("#3", "Up Lift Up", "Esc Quit"));
}

// --port and --operator answer the prompts on Windows too: shown as typed,
// the name in the console's code page on the screen and as UTF-8 in the log.
TEST_F(WineSessionTest, PortAndOperatorGivenOnTheCommandLineAnswerThePrompts) {
  terminal_ = std::make_unique<Terminal>(dir_, "bash -mc " + Quote(Program(" --port 1 --operator 'J\u00fcrgen M\u00fcller'")),
                                         80, 25);
  ASSERT_TRUE(terminal_->WaitForText("[Y]es, I am entitled", kWineStart)) << terminal_->ScreenText();
  terminal_->SendKeys({"y"});
  ASSERT_TRUE(e2e::WaitForFirstPass(*terminal_, kScreenChange)) << terminal_->ScreenText() << simulator_->Log();
  EXPECT_EQ(terminal_->Screen()[2], "      Operator        J\u00fcrgen M\u00fcller       Cassette Level             17");
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(kScreenChange)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  const std::vector<servicelog::JsonObject> lines = e2e::LogLines(e2e::OnlyLogFile(LogFolder()));
  EXPECT_THAT(e2e::Events(lines, "port"), ::testing::ElementsAre("COM1 \\\\.\\COM1"));
  EXPECT_THAT(e2e::Events(lines, "operator"), ::testing::ElementsAre("J\u00fcrgen M\u00fcller"));
}

// An output that is not a console (a file) is refused before anything is
// drawn or opened, and the file stays empty.
TEST_F(WineSessionTest, AnOutputThatIsNoConsoleIsRefusedWithStatusOne) {
  const std::string file = dir_.File("screen.txt");
  terminal_ = std::make_unique<Terminal>(dir_, Program() + " > " + Quote(file), 80, 25);
  ASSERT_TRUE(terminal_->WaitForExit(kWineStart)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 1);
  EXPECT_EQ(e2e::ReadFile(file), "");
  EXPECT_NE(terminal_->ScreenText().find("carousel-service: the session's output must be a terminal, not a file or pipe"),
            std::string::npos)
      << terminal_->ScreenText();
  EXPECT_TRUE(simulator_->Requests().empty());
}

TEST_F(WineSessionTest, CtrlCAtTheOperatorPromptEndsBeforeAnythingIsSent) {
  terminal_ = std::make_unique<Terminal>(dir_, Command(), 80, 25);
  ASSERT_TRUE(terminal_->WaitForText("[Y]es, I am entitled", kWineStart)) << terminal_->ScreenText();
  terminal_->SendKeys({"y"});
  ASSERT_TRUE(terminal_->WaitForText("Enter Port Number to Travik [1,2]", kScreenChange)) << terminal_->ScreenText();
  terminal_->SendText("1");
  terminal_->SendKeys({"Enter"});
  ASSERT_TRUE(terminal_->WaitForText("Enter Operator Name", kScreenChange)) << terminal_->ScreenText();
  terminal_->SendKeys({"C-c"});
  ASSERT_TRUE(terminal_->WaitForExit(kScreenChange)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  EXPECT_EQ(terminal_->ScreenText().find("Open Comport"), std::string::npos) << terminal_->ScreenText();
  EXPECT_TRUE(simulator_->Requests().empty());
}

TEST_F(WineSessionTest, ALostDeviceIsSaidOnThePromptLineAndReportedAfterTheExit) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  simulator_->Kill();  // the device vanishes, as an adapter pulled out
  // A lift key meets the lost line: the prompt line names the loss at once.
  terminal_->SendText("F");
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice, kScreenChange)) << terminal_->ScreenText();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(kScreenChange)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kLineLostStatus) << terminal_->ScreenText();
  // wine draws each character on its own: the screen, not the output, has the line.
  EXPECT_TRUE(terminal_->WaitForText("The serial device was lost at ")) << terminal_->ScreenText();
}

// No key, nothing sent: the menu waits, and looks at the line meanwhile.
TEST_F(WineSessionTest, ALostDeviceIsSaidOnThePromptLineWhileTheMenuWaitsForAKey) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_TRUE(simulator_->WaitForPassEnd(kScreenChange)) << terminal_->ScreenText();
  simulator_->Kill();  // the device vanishes, as an adapter pulled out
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice, kScreenChange)) << terminal_->ScreenText();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(kScreenChange)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kLineLostStatus) << terminal_->ScreenText();
}

TEST_F(WineSessionTest, AWindowNarrowerThan80ColumnsIsRefusedBeforeAnythingIsSent) {
  terminal_ = std::make_unique<Terminal>(dir_, Command(), 60, 25);
  ASSERT_TRUE(terminal_->WaitForExit(kWineStart)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 1);
  ASSERT_TRUE(terminal_->WaitForText("carousel-service: needs 80 columns, the terminal has 60"))
      << terminal_->ScreenText();
  // That line alone: no notice, no screen of the session.
  std::vector<std::string> shown = terminal_->Screen();
  shown.erase(std::remove(shown.begin(), shown.end(), ""), shown.end());
  EXPECT_THAT(shown, ::testing::ElementsAre("carousel-service: needs 80 columns, the terminal has 60"));
  EXPECT_TRUE(simulator_->Requests().empty());
}

/// A run of the Windows program without a terminal, as a job runs it.
struct WineRun {
  int status = -1;
  std::string out, err;
};

/// Runs `command` with no input, its output kept in `dir`.
WineRun RunWithoutTerminal(const ScratchDir& dir, const std::string& command) {
  const std::string out = dir.File("run.out"), err = dir.File("run.err");
  const int status = std::system((command + " </dev/null >" + Quote(out) + " 2>" + Quote(err)).c_str());
  return WineRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, e2e::ReadFile(out), e2e::ReadFile(err)};
}

/// What `--check 1` must show and send on any line: the controller of
/// carousel `serial` answered every word, and only "CR", the reads of the
/// configuration words and "CQ" reached it.
void ExpectTheCheckReadOnly(const WineRun& run, const e2e::SimulatorTrace& simulator, const std::string& serial) {
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, ::testing::HasSubstr("Open Comport 0\nCommunication Request: \"CC\"\n"));
  EXPECT_THAT(run.out, ::testing::HasSubstr("COM1: the controller of carousel " + serial +
                                            " answers; every word was read.\n"));
  ASSERT_TRUE(simulator.WaitUntilSettled());
  const std::vector<std::string> requests = simulator.Requests();
  ASSERT_EQ(requests.size(), 18u) << ::testing::PrintToString(requests);
  EXPECT_EQ(requests.front(), "CR");
  EXPECT_EQ(requests.back(), "CQ");
  for (std::size_t i = 1; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i].rfind("RD DM", 0), 0u) << requests[i];
}

// --- A network serial server, reached through Winsock ----------------------

enum class Route { Rfc2217, Ser2netRaw, SimulatorTcp };

struct RouteCase {
  const char* name;
  Route route;
};

/// The Windows program against the simulator behind ser2net (telnet with the
/// com port option, or raw TCP) or behind the simulator's own raw TCP.
class WineRemoteSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(exe_.empty()) << "CAROUSEL_WINDOWS_EXE names no program";
    ASSERT_FALSE(prefix_.empty()) << "WINEPREFIX names no prefix";
    simulator_ = std::make_unique<Simulator>(dir_, std::vector<std::string>{"--lift-speed", "20000", "--tcp", "0"});
    ASSERT_TRUE(simulator_->Started()) << simulator_->Log();
    // The telnet accepter's own setting is wrong: the program corrects it through the com port option.
    ser2net_ = std::make_unique<e2e::Ser2net>(dir_, simulator_->Link(), "19200n82");
    ASSERT_TRUE(ser2net_->Started()) << ser2net_->Log();
  }

  std::string Url(Route route) const {
    if (route == Route::Rfc2217) return ser2net_->TelnetUrl();
    if (route == Route::Ser2netRaw) return ser2net_->RawUrl();
    return e2e::SimulatorTcpUrl(*simulator_);
  }

  /// The Windows program with COM1 at `url`, without a service log.
  std::string Command(const std::string& url) const {
    return "bash -mc " + Quote("env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix_) +
                               " CAROUSEL_LOG_DIR=off CAROUSEL_COM1=" + Quote(url) + " wine " + Quote(exe_));
  }

  const std::string exe_ = Environment("CAROUSEL_WINDOWS_EXE");
  const std::string prefix_ = Environment("WINEPREFIX");
  ScratchDir dir_;
  std::unique_ptr<Simulator> simulator_;
  std::unique_ptr<e2e::Ser2net> ser2net_;
  std::unique_ptr<Terminal> terminal_;
};

class WineRemoteRoutes : public WineRemoteSession, public ::testing::WithParamInterface<RouteCase> {};

/// From the notice to the menu on COM1, a lift key (higher transfer
/// position), then Esc: the link came up with the simulator's serial number,
/// the exit steps and "CQ" went out, and every request was answered.
void NoticeMenuALiftKeyAndEsc(Terminal& terminal, const e2e::SimulatorTrace& simulator, const std::string& serial) {
  ASSERT_TRUE(e2e::LogIn(terminal, "1", "Otto", kWineStart));
  ASSERT_TRUE(e2e::WaitForFirstPass(terminal, kScreenChange)) << terminal.ScreenText() << simulator.Log();
  // The serial number came from the controller: the link is up.
  EXPECT_TRUE(terminal.WaitForText("Serial Number            " + serial, kScreenChange)) << terminal.ScreenText();
  const auto exchanges = simulator.Exchanges();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges[0].request, "CR");
  EXPECT_EQ(exchanges[0].reply, "CC");

  ASSERT_TRUE(simulator.WaitForPassEnd(kScreenChange));
  const std::size_t before = simulator.Requests().size();
  terminal.SendText("F");
  ASSERT_TRUE(simulator.WaitForRequest(before, "WR DM6 2120", kScreenChange)) << terminal.ScreenText();
  ASSERT_TRUE(WaitUntil([&] { return FieldOf(terminal.Screen(), "Actual Lift Position", 30, 34) == " 2120"; },
                        kScreenChange))
      << terminal.ScreenText();

  terminal.SendKeys({"Escape"});
  ASSERT_TRUE(terminal.WaitForExit(kScreenChange)) << terminal.ScreenText();
  EXPECT_EQ(terminal.ExitStatus(), 0);
  ASSERT_TRUE(simulator.WaitForLastRequest("CQ", kScreenChange));
  // The exit steps close the trace; the live readings before them may lag in it.
  const auto requests = simulator.Requests();
  const auto reset = std::find(requests.rbegin(), requests.rend(), "RS 1603");
  ASSERT_NE(reset, requests.rend());
  EXPECT_EQ(e2e::WithoutReadyPolls({reset.base() - 1, requests.end()}), e2e::kExitSteps);
  // Every request of the session was answered: nothing was lost on the way.
  ASSERT_TRUE(simulator.WaitUntilSettled());
  for (const auto& exchange : simulator.Exchanges()) EXPECT_FALSE(exchange.reply.empty()) << exchange.request;
}

TEST_P(WineRemoteRoutes, NoticeMenuALiftKeyAndEscGoOverTheNetworkAsOnALine) {
  terminal_ = std::make_unique<Terminal>(dir_, Command(Url(GetParam().route)), 80, 25);
  NoticeMenuALiftKeyAndEsc(*terminal_, *simulator_, "1234");
}

// The check opens its line as the session does: over the network too.
TEST_P(WineRemoteRoutes, CheckReadsTheControllerOverTheNetworkAsOnALine) {
  const std::string url = Url(GetParam().route);
  const WineRun run =
      RunWithoutTerminal(dir_, "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix_) +
                                   " CAROUSEL_LOG_DIR=off CAROUSEL_COM1=" + Quote(url) + " wine " + Quote(exe_) +
                                   " --check 1");
  EXPECT_THAT(run.out, ::testing::HasSubstr("Check of COM1 (" + url + ", CAROUSEL_COM1): reads only, moves nothing.\n"));
  ExpectTheCheckReadOnly(run, *simulator_, "1234");
}

INSTANTIATE_TEST_SUITE_P(Routes, WineRemoteRoutes,
                         ::testing::Values(RouteCase{"Rfc2217ThroughSer2net", Route::Rfc2217},
                                           RouteCase{"RawTcpThroughSer2net", Route::Ser2netRaw},
                                           RouteCase{"RawTcpOfTheSimulator", Route::SimulatorTcp}),
                         [](const ::testing::TestParamInfo<RouteCase>& param) { return std::string(param.param.name); });

TEST_F(WineRemoteSession, ARefusedConnectionGivesTheFailedOpenWithWinsocksCode) {
  const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(e2e::FreePort());
  terminal_ = std::make_unique<Terminal>(dir_, Command(nobody), 80, 25);
  ASSERT_TRUE(e2e::LogIn(*terminal_, "1", "Otto", kWineStart));
  // WSAECONNREFUSED.
  ASSERT_TRUE(terminal_->WaitForText("Invalid Port Number: 1   E10061", kScreenChange)) << terminal_->ScreenText();
  terminal_->SendKeys({"Enter"});
  ASSERT_TRUE(terminal_->WaitForExit(kScreenChange)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kNoLinkStatus) << "the session never reached the controller";
  EXPECT_TRUE(simulator_->Requests().empty());
}

// --- carousel-sim.exe under wine: the kit a Windows technician trains with --

enum class Program { Windows, Linux };

struct ProgramCase {
  const char* name;
  Program program;
};

/// The Windows simulator under wine serving raw TCP over Winsock, and a
/// program reaching it as CAROUSEL_COM1=tcp://127.0.0.1:PORT: the Windows
/// program under wine, or the Linux program.
class WineSimulatorSession : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(exe_.empty()) << "CAROUSEL_WINDOWS_EXE names no program";
    ASSERT_FALSE(simExe_.empty()) << "CAROUSEL_WINDOWS_SIM names no simulator";
    ASSERT_FALSE(prefix_.empty()) << "WINEPREFIX names no prefix";
    simulator_ = std::make_unique<e2e::WineSimulator>(simDir_, prefix_, simExe_,
                                                      std::vector<std::string>{"--lift-speed", "20000", "--serial", "4711"});
    ASSERT_TRUE(simulator_->Started()) << simulator_->Log();
  }

  /// The program with COM1 at the simulator, without a service log.
  std::string Command() const {
    const std::string url = Quote(simulator_->Url());
    if (GetParam().program == Program::Linux) {
      return "env CAROUSEL_LOG_DIR=off CAROUSEL_COM1=" + url + " " + Quote(e2e::ServiceBinary());
    }
    return "bash -mc " + Quote("env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix_) +
                               " CAROUSEL_LOG_DIR=off CAROUSEL_COM1=" + url + " wine " + Quote(exe_));
  }

  const std::string exe_ = Environment("CAROUSEL_WINDOWS_EXE");
  const std::string simExe_ = Environment("CAROUSEL_WINDOWS_SIM");
  const std::string prefix_ = Environment("WINEPREFIX");
  ScratchDir simDir_, dir_;
  std::unique_ptr<e2e::WineSimulator> simulator_;
  std::unique_ptr<Terminal> terminal_;
};

TEST_P(WineSimulatorSession, NoticeMenuALiftKeyAndEscThenCtrlCEndsTheSimulatorCleanly) {
  // The first line of its output is what to give the program.
  EXPECT_EQ(simulator_->Output(), simulator_->Url() + "\n");
  terminal_ = std::make_unique<Terminal>(dir_, Command(), 80, 25);
  // The configuration comes from the Windows simulator.
  ASSERT_NO_FATAL_FAILURE(NoticeMenuALiftKeyAndEsc(*terminal_, *simulator_, "4711"));
  EXPECT_EQ(simulator_->Collisions(), 0);
  ASSERT_TRUE(WaitUntil([&] { return simulator_->Log().find("program detached") != std::string::npos; }))
      << simulator_->Log();

  // Ctrl+C in the simulator's console: it ends at once, counting what it served.
  const std::size_t served = simulator_->Requests().size();
  int status = -1;
  ASSERT_TRUE(simulator_->Interrupt(status)) << simulator_->Log();
  EXPECT_EQ(status, 0);
  EXPECT_THAT(simulator_->Log(), ::testing::HasSubstr("program attached\n"));
  EXPECT_THAT(simulator_->Log(),
              ::testing::HasSubstr("stopped after " + std::to_string(served) + " requests, 0 collisions\n"));
}

INSTANTIATE_TEST_SUITE_P(Programs, WineSimulatorSession,
                         ::testing::Values(ProgramCase{"WindowsProgram", Program::Windows},
                                           ProgramCase{"LinuxProgram", Program::Linux}),
                         [](const ::testing::TestParamInfo<ProgramCase>& param) { return std::string(param.param.name); });

class WinePortsTest : public WineSessionTest {
 protected:
  WineRun RunProgram(const std::string& arguments) const { return RunWithoutTerminal(dir_, Program(arguments)); }

  /// A Windows path on drive C: as the prefix holds it.
  std::string PrefixPath(std::string windows) const {
    if (windows.rfind("C:\\", 0) != 0) return "";
    std::replace(windows.begin(), windows.end(), '\\', '/');
    return prefix_ + "/drive_c" + windows.substr(2);
  }
};

TEST_F(WinePortsTest, CheckReadsTheControllerOnCom1AndSendsOnlyCrReadsAndCq) {
  const WineRun text = RunProgram(" --check 1");
  EXPECT_THAT(text.out, ::testing::HasSubstr("Check of COM1 (\\\\.\\COM1, the default): reads only, moves nothing.\n"));
  EXPECT_THAT(text.out, ::testing::HasSubstr("Communication Request: \"CC\"\nLevels 17\nCarPos 12\nS-Nbr  4711\n"));
  ExpectTheCheckReadOnly(text, *simulator_, "4711");
  // The check's own service log, ended "check".
  const std::string log = e2e::OnlyLogFile(LogFolder());
  EXPECT_THAT(log, ::testing::EndsWith("-COM1-check.jsonl"));
  if (!log.empty()) {
    EXPECT_THAT(e2e::Events(e2e::LogLines(log), "end"), ::testing::ElementsAre("check"));
  }
}

// On a simulator of its own: under wine, a second program's SetCommState on
// the same pseudo-terminal fails ("Invalid parameter").
TEST_F(WinePortsTest, CheckGivesItsResultAsOneJsonDocument) {
  const WineRun json = RunProgram(" --check 1 --format json");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.out, ::testing::StartsWith("{\"format\":\"carousel-service check\",\"formatVersion\":1,"));
  EXPECT_THAT(json.out, ::testing::HasSubstr("\"port\":1,\"device\":\"\\\\\\\\.\\\\COM1\""));
  EXPECT_THAT(json.out, ::testing::HasSubstr("\"serialNumber\":4711,"));
  EXPECT_THAT(json.out, ::testing::EndsWith("\"result\":\"answered\",\"exitStatus\":0}\n"));
}

TEST_F(WinePortsTest, CheckOfAPortWithoutADeviceSaysSoWithStatusThree) {
  const WineRun run = RunProgram(" --check 7");
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_THAT(run.out, ::testing::HasSubstr("Open Comport 2\nCOM7: the line did not open (E2: "));
  EXPECT_TRUE(simulator_->Requests().empty());
}

// Signed by CNG under wine, verified by libcrypto on Linux, and back: the
// keys and signatures are the same bytes on both systems.
TEST_F(WinePortsTest, ALogSignedOnWindowsVerifiesOnLinuxAndALinuxLogOnWindows) {
  // The Windows installation's key lives in the prefix's %APPDATA%.
  const WineRun check = RunProgram(" --check 1");
  ASSERT_EQ(check.status, 0) << check.out << check.err;
  const std::string windowsLog = e2e::OnlyLogFile(LogFolder());
  ASSERT_FALSE(windowsLog.empty());
  const WineRun windowsKey = RunProgram(" --public-key");
  ASSERT_EQ(windowsKey.status, 0) << windowsKey.err;
  std::ofstream(dir_.File("windows.pem"), std::ios::binary) << windowsKey.out;
  const std::string windowsFingerprint = windowsKey.out.substr(windowsKey.out.find("Fingerprint ") + 12, 64);

  // The Linux program, an installation of its own in the scratch folder.
  const auto onLinux = [&](const std::string& arguments, std::string& out) {
    const std::string file = dir_.File("linux.out");
    const int status = std::system(("env CAROUSEL_LOG_DIR=" + Quote(dir_.File("linux-logs")) + " XDG_CONFIG_HOME=" +
                                    Quote(dir_.File("linux-config")) + " CAROUSEL_COM1=" + Quote(simulator_->Link()) +
                                    " " + Quote(e2e::ServiceBinary()) + arguments + " </dev/null >" + Quote(file) + " 2>&1")
                                       .c_str());
    out = e2e::ReadFile(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(onLinux(" --verify " + Quote(windowsLog) + " --key " + Quote(dir_.File("windows.pem")), out), 0) << out;
  EXPECT_THAT(out, ::testing::HasSubstr(": intact: "));
  EXPECT_THAT(out, ::testing::HasSubstr("\n  Signature: holds: signed by the key given " + windowsFingerprint + "\n"));
  // The Windows log's seal changed by one digit: Linux says the signature does not hold.
  std::string text = e2e::ReadFile(windowsLog);
  const std::size_t signature = text.rfind("\"signature\":\"") + 13;
  text[signature] = text[signature] == '0' ? '1' : '0';
  std::ofstream(dir_.File("resealed.jsonl"), std::ios::binary) << text;
  EXPECT_EQ(onLinux(" --verify " + Quote(dir_.File("resealed.jsonl")) + " --key " + Quote(dir_.File("windows.pem")), out), 1)
      << out;
  EXPECT_THAT(out, ::testing::HasSubstr(": ALTERED after it was signed: the signature does not hold with the key given "));

  ASSERT_EQ(onLinux(" --check 1", out), 0) << out;
  const std::string linuxLog = e2e::OnlyLogFile(dir_.File("linux-logs"));
  ASSERT_FALSE(linuxLog.empty());
  ASSERT_EQ(onLinux(" --public-key", out), 0) << out;
  std::ofstream(dir_.File("linux.pem"), std::ios::binary) << out;
  const std::string linuxFingerprint = out.substr(out.find("Fingerprint ") + 12, 64);
  WineRun verified = RunProgram(" --verify " + Quote(WindowsPath(linuxLog)) + " --key " + Quote(WindowsPath(dir_.File("linux.pem"))));
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_THAT(verified.out, ::testing::HasSubstr("\n  Signature: holds: signed by the key given " + linuxFingerprint));
  // Without the key, the Windows installation's own is another.
  verified = RunProgram(" --verify " + Quote(WindowsPath(linuxLog)));
  EXPECT_EQ(verified.status, 5) << verified.out << verified.err;
  EXPECT_THAT(verified.out, ::testing::HasSubstr(": SIGNED BY ANOTHER KEY: key " + linuxFingerprint +
                                                 ", not this installation's key " + windowsFingerprint));
}

TEST_F(WinePortsTest, ListPortsShowsCom1OnTheSimulatorAndAMappingOfTheUsersPortsFile) {
  WineRun run = RunProgram(" --list-ports");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::HasSubstr("COM1  \\\\.\\COM1  (default)\n      serial line\n"));
  // The user's ports file, where the listing says it is.
  const std::string marker = "  user's ports file     ";
  const std::size_t at = run.out.find(marker);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string windowsPath = run.out.substr(at + marker.size(), run.out.find(" (", at) - at - marker.size());
  const std::string file = PrefixPath(windowsPath);
  ASSERT_FALSE(file.empty()) << windowsPath;
  ASSERT_EQ(std::system(("mkdir -p " + Quote(file.substr(0, file.rfind('/')))).c_str()), 0);
  std::ofstream(file) << "# the simulator, by its other name\r\nCOM4 = \\\\.\\COM1\r\n";
  run = RunProgram(" --list-ports");
  unlink(file.c_str());
  EXPECT_THAT(run.out, ::testing::HasSubstr(windowsPath + " (1 mapping)"));
  EXPECT_THAT(run.out, ::testing::HasSubstr("COM4  \\\\.\\COM1  (" + windowsPath + " line 2)\n      serial line\n"));
  EXPECT_TRUE(simulator_->Requests().empty()) << "the listing sends nothing";
}

}  // namespace
