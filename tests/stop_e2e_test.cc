// The operator's stop on the real program in a real terminal (tmux): the
// keys the operator types reach what they were typed for, Esc and the end
// signals stop every state at once and nothing goes out after them but the
// exit steps, and a lost line ends cleanly. Against carousel-sim, or a
// controller of the test's own where the simulator has no such fault
// (readings that never agree, a silent reset, a line that goes away).
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/controller_peer.h"
#include "tests/e2e_harness.h"
#include "tests/log_reading.h"

namespace {

using e2e::ControllerPeer;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kStartUp = 40s;
const char* const kMenuPrompt = "Please select now >";
const std::vector<std::string> kExitSteps = {"RS 1603", "ST 1600", "ST 1903", "ST 1902", "RD 2", "WR DM123 0", "CQ"};

/// `requests` without runs of one request: a poll may repeat as often as timing has it.
std::vector<std::string> Distinct(std::vector<std::string> requests) {
  requests.erase(std::unique(requests.begin(), requests.end()), requests.end());
  return requests;
}

/// `requests` without the run of `repeated` they begin with: the re-reading
/// or the poll that went on until the stop was seen.
std::vector<std::string> AfterTheRunOf(const std::vector<std::string>& requests, const std::string& repeated) {
  auto at = requests.begin();
  while (at != requests.end() && *at == repeated) ++at;
  return {at, requests.end()};
}

long Count(const std::vector<std::string>& requests, const std::string& request) {
  return std::count(requests.begin(), requests.end(), request);
}

// ---- Keys typed during commands, against carousel-sim ---------------------------

class KeysDuringCommands : public testing::Test {
 protected:
  void StartToMenu(std::vector<std::string> faults) {
    faults.insert(faults.end(), {"--lift-speed", "20000"});
    sim_ = std::make_unique<Simulator>(dir_, std::move(faults));
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
    terminal_ = std::make_unique<Terminal>(dir_, e2e::ServiceCommand(sim_->Link()));
    ASSERT_TRUE(e2e::LogIn(*terminal_));
    ASSERT_TRUE(terminal_->WaitForText(kMenuPrompt, kStartUp)) << terminal_->ScreenText();
    pid_ = terminal_->ProgramPid();
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << terminal_->ScreenText();
  }
  /// The requests once the menu waits for the next key again.
  std::vector<std::string> RequestsOnceWaiting(std::size_t from) {
    EXPECT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_) && sim_->Settled(); })) << terminal_->ScreenText();
    return sim_->RequestsFrom(from);
  }
  void EndWithEsc() {
    terminal_->SendKeys({"Escape"});
    ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
    EXPECT_EQ(terminal_->ExitStatus(), 0);
  }

  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Terminal> terminal_;
  pid_t pid_ = 0;
};

TEST_F(KeysDuringCommands, ThreeShiftUpTypedAtOnceWhileTheLiftReadingSettlesMakeThreeSteps) {
  // Readings that settle only after a re-reading: the keys wait meanwhile.
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--jitter"}));
  const std::size_t before = sim_->Requests().size();
  terminal_->SendKeys({"S-Up", "S-Up", "S-Up"});
  ASSERT_TRUE(WaitUntil([&] {
    const auto requests = sim_->RequestsFrom(before);
    return std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("WR DM6 ", 0) == 0; }) >= 3;
  })) << testing::PrintToString(sim_->RequestsFrom(before));
  std::vector<long> targets;
  for (const std::string& r : RequestsOnceWaiting(before)) {
    if (r.rfind("WR DM6 ", 0) == 0) targets.push_back(std::stol(r.substr(7)));
  }
  // Three steps of 200, each from where the one before left the lift.
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[1] - targets[0], 200);
  EXPECT_EQ(targets[2] - targets[1], 200);
  ASSERT_NO_FATAL_FAILURE(EndWithEsc());
}

TEST_F(KeysDuringCommands, UpThenSTypedTogetherBothRunInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--jitter"}));
  const std::size_t before = sim_->Requests().size();
  terminal_->SendKeys({"Up", "s"});
  ASSERT_TRUE(WaitUntil([&] {
    const auto requests = sim_->RequestsFrom(before);
    return Count(requests, "ST 1701") + Count(requests, "RS 1701") == 1;
  })) << testing::PrintToString(sim_->RequestsFrom(before));
  const std::vector<std::string> requests = RequestsOnceWaiting(before);
  const auto lift = std::find_if(requests.begin(), requests.end(),
                                 [](const std::string& r) { return r.rfind("WR DM6 ", 0) == 0; });
  const auto shovel = std::find(requests.begin(), requests.end(), "RD T13");
  ASSERT_NE(lift, requests.end()) << testing::PrintToString(requests);
  EXPECT_LT(lift, shovel) << "Up first, then s";
  ASSERT_NO_FATAL_FAILURE(EndWithEsc());
}

// ---- The flush of a command without waits, against a controller of the test's own -

class OwnController : public testing::Test {
 protected:
  /// The program against the peer, logged in; its logs in the scratch folder.
  void Start() {
    terminal_ = std::make_unique<Terminal>(
        dir_, "CAROUSEL_LOG_DIR='" + dir_.File("logs") + "' " + e2e::ServiceCommand(peer_.Device()));
    ASSERT_TRUE(e2e::LogIn(*terminal_));
    pid_ = terminal_->ProgramPid();
    ASSERT_GT(pid_, 0);
  }
  void StartToMenu() {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(terminal_->WaitForText(kMenuPrompt, kStartUp)) << terminal_->ScreenText();
    ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << terminal_->ScreenText();
  }
  /// Sends the stop: Esc, or a signal (0 for Esc); the moment before it went.
  SteadyClock::time_point Stop(int signal) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (signal == 0) {
      terminal_->SendKeys({"Escape"});
    } else {
      EXPECT_EQ(kill(pid_, signal), 0);
    }
    return now;
  }
  void ExpectEnd(int status) {
    ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
    EXPECT_EQ(terminal_->ExitStatus(), status) << terminal_->ScreenText();
  }

  ScratchDir dir_;
  ControllerPeer peer_;
  std::unique_ptr<Terminal> terminal_;
  pid_t pid_ = 0;
};

TEST_F(OwnController, AKeyTypedDuringACommandWithoutWaitsIsDroppedByItsFlush) {
  // The shovel key's timer reading gets no answer: its four attempts keep the
  // command going for some 300 ms, well past the moment the next key is typed.
  peer_.Silence("RD T13");
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  const std::size_t before = peer_.Count();
  ASSERT_TRUE(e2e::TypeMenuKey(*terminal_, pid_, "s")) << terminal_->ScreenText();
  terminal_->SendText("w");
  const std::vector<std::string> whenTyped = peer_.Texts();
  ASSERT_EQ(Count({whenTyped.begin() + static_cast<std::ptrdiff_t>(before), whenTyped.end()}, "RS 1701"), 0)
      << "the command had ended before the key came: the test proves nothing";
  ASSERT_TRUE(WaitUntil([&] {
    const auto texts = peer_.Texts();
    return Count(texts, "RS 1701") == 1 && e2e::WaitsForKey(pid_);
  })) << terminal_->ScreenText();
  // The flush that ends "s" dropped the "w": the swap never ran.
  const std::vector<std::string> texts = peer_.Texts();
  EXPECT_EQ(Count(texts, "RD T17"), 0) << testing::PrintToString(texts);
  terminal_->SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(0));
}

// ---- Nothing after the stop but the exit steps -----------------------------------

struct StopCase {
  const char* name;
  int signal;  // 0: Esc
  int status;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class Stops : public OwnController, public testing::WithParamInterface<StopCase> {};

TEST_P(Stops, AnEndlessReReadingAtTheMenuEndsAtOnceWithNothingButTheExitSteps) {
  peer_.NeverAgree(6);
  ASSERT_NO_FATAL_FAILURE(Start());
  // The menu is drawn, and its first pass reads the lift again and again.
  ASSERT_TRUE(terminal_->WaitForText(kMenuPrompt, kStartUp)) << terminal_->ScreenText();
  const std::size_t drawn = peer_.Count();
  ASSERT_TRUE(peer_.AwaitCount(drawn + 20));
  const SteadyClock::time_point stopped = Stop(GetParam().signal);
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(GetParam().status));
  // The readings went on until the stop was seen; then the exit steps alone.
  EXPECT_THAT(Distinct(AfterTheRunOf(peer_.TextsAfter(stopped), "RD DM6")), ElementsAreArray(kExitSteps));
  EXPECT_LT(SteadyClock::now() - stopped, 5s) << "ended within moments (bench_stop has the figure)";
  EXPECT_THAT(terminal_->Output(), HasSubstr("\a")) << "the Esc is the menu's key: a beep";
}

TEST_P(Stops, AStopDuringTheConfigurationReadoutSendsNoActivationOnlyTheExitSteps) {
  peer_.NeverAgree(25);  // the first configuration word never settles
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(peer_.AwaitCount(20));
  Stop(GetParam().signal);
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(GetParam().status));
  const std::vector<std::string> texts = peer_.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "CR");
  EXPECT_THAT(Distinct(AfterTheRunOf({texts.begin() + 1, texts.end()}, "RD DM25")), ElementsAreArray(kExitSteps));
  EXPECT_EQ(Count(texts, "ST 1801"), 0) << "never activated";
}

TEST_P(Stops, AStopAtEitherPromptEndsBeforeAnythingIsOpenedOrSent) {
  for (const bool atTheOperatorPrompt : {false, true}) {
    ScratchDir dir;
    terminal_ = std::make_unique<Terminal>(dir, e2e::ServiceCommand(peer_.Device()));
    ASSERT_TRUE(terminal_->WaitForText("[Y]es")) << terminal_->ScreenText();
    terminal_->SendKeys({"y"});
    ASSERT_TRUE(terminal_->WaitForText("Enter Port Number")) << terminal_->ScreenText();
    if (atTheOperatorPrompt) {
      terminal_->SendText("1");
      terminal_->SendKeys({"Enter"});
      ASSERT_TRUE(terminal_->WaitForText("Enter Operator Name")) << terminal_->ScreenText();
    }
    terminal_->SendText("12");  // half an answer: the stop ends the prompt all the same
    pid_ = terminal_->ProgramPid();
    ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_) && e2e::ReadAllTyped(pid_); }));
    Stop(GetParam().signal);
    // Esc ends the prompts like the end of the input: status 0.
    ASSERT_NO_FATAL_FAILURE(ExpectEnd(GetParam().signal == 0 ? 0 : GetParam().status));
    EXPECT_EQ(terminal_->ScreenText().find("Open Comport"), std::string::npos) << terminal_->ScreenText();
    EXPECT_EQ(peer_.Count(), 0u);
    terminal_.reset();  // before its folder goes
  }
}

INSTANTIATE_TEST_SUITE_P(Stop, Stops,
                         testing::Values(StopCase{"Esc", 0, 0}, StopCase{"Terminate", SIGTERM, 128 + SIGTERM},
                                         StopCase{"HangUpSignal", SIGHUP, 128 + SIGHUP}),
                         [](const testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

// ---- The exit steps run whole after any stop ----------------------------------------

struct LateCase {
  const char* name;
  int signal;  // 0: Esc; -1: the terminal closed
  int status;
  const char* ended;  // the log's end reason
  const char* signalName;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateController : public OwnController, public testing::WithParamInterface<LateCase> {};

// Every reply comes 80 ms after its request: past the read and its grace,
// inside the window in which a late reply is still known to be the answer.
// After any stop each exit request gets its attempts and that late answer,
// so the reset ends at the controller's first "1" and its last write and
// "CQ" go out; before, an end signal cut every exit request to one attempt
// and the reset's poll ran until the repeated Esc 5 s later.
TEST_P(LateController, AfterAnyStopTheExitStepsRunWholeAndTheResetEnds) {
  peer_.ReplyAfter(80ms);
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  const SteadyClock::time_point stopped = SteadyClock::now();
  if (GetParam().signal < 0) {
    terminal_->HangUp();
  } else {
    Stop(GetParam().signal);
  }
  ASSERT_TRUE(WaitUntil([&] { return e2e::Gone(pid_); })) << terminal_->ScreenText();
  if (GetParam().signal >= 0) {
    ASSERT_NO_FATAL_FAILURE(ExpectEnd(GetParam().status));
  }
  const std::vector<std::string> after = peer_.TextsAfter(stopped);
  EXPECT_THAT(Distinct(after), ElementsAreArray(kExitSteps)) << testing::PrintToString(after);
  // Each exit write once, answered late; the first poll of the reset's end sees it.
  for (const char* write : {"RS 1603", "ST 1600", "ST 1903", "ST 1902", "WR DM123 0"}) {
    EXPECT_EQ(Count(after, write), 1) << write;
  }
  EXPECT_LE(Count(after, "RD 2"), 4) << "the reset's end was heard, not waited out";
  const std::string log = e2e::OnlyLogFile(dir_.File("logs"));
  ASSERT_FALSE(log.empty());
  const auto lines = e2e::LogLines(log);
  ASSERT_GE(lines.size(), 2u);
  const servicelog::JsonObject& end = lines[lines.size() - 2];  // the seal follows it
  EXPECT_EQ(e2e::Text(end, "event"), "end");
  EXPECT_EQ(e2e::Text(end, "reason"), GetParam().ended);
  EXPECT_EQ(e2e::Text(end, "signal"), GetParam().signalName);
  EXPECT_EQ(e2e::Number(end, "status"), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Stop, LateController,
                         testing::Values(LateCase{"Esc", 0, 0, "Esc", ""},
                                         LateCase{"Terminate", SIGTERM, 128 + SIGTERM, "signal", "SIGTERM"},
                                         LateCase{"UserSignal", SIGUSR1, 128 + SIGUSR1, "signal", "SIGUSR1"},
                                         LateCase{"TerminalClosed", -1, 128 + SIGHUP, "signal", "SIGHUP"}),
                         [](const testing::TestParamInfo<LateCase>& param) { return std::string(param.param.name); });

// Writes whose answers the line damaged: the controller carried each out once,
// and each goes out once. A relative turn step, a relay set, an absolute
// lift target; a NUL stands where a byte failed its parity check.
TEST_F(OwnController, AWriteWhoseAnswerCameDamagedGoesOutOnce) {
  peer_.RawReply("WR DM50 52", std::string("\0K\r\n", 4));
  peer_.RawReply("ST 1701", std::string("OK\r\0\n", 5));
  peer_.RawReply("WR DM6 2140", std::string("\0K\r\n", 4));
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  for (const char* key : {"Right", "s", "Up"}) {
    ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << terminal_->ScreenText();
    terminal_->SendKeys({key});
    const std::string write = std::string(key) == "Right" ? "WR DM50 52" : std::string(key) == "s" ? "ST 1701" : "WR DM6 2140";
    ASSERT_TRUE(WaitUntil([&] { return Count(peer_.Texts(), write) > 0 && e2e::WaitsForKey(pid_); }))
        << key << terminal_->ScreenText();
  }
  const std::vector<std::string> texts = peer_.Texts();
  EXPECT_EQ(Count(texts, "WR DM50 52"), 1);
  EXPECT_EQ(Count(texts, "ST 1701"), 1);
  EXPECT_EQ(Count(texts, "WR DM6 2140"), 1);
  terminal_->SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(0));
  const auto lines = e2e::LogLines(e2e::OnlyLogFile(dir_.File("logs")));
  // Each write's answer is named damaged, once; a loaded machine may add the
  // faults of a 55 ms read (the answer read late, say).
  std::vector<std::string> damaged;
  for (const servicelog::JsonObject& line : lines) {
    if (e2e::Text(line, "event") != "fault") continue;
    if (e2e::Text(line, "detail") == "damaged write answer") {
      damaged.push_back(e2e::Text(line, "request"));
    } else {
      EXPECT_THAT(e2e::Text(line, "detail"), testing::AnyOfArray(e2e::FaultKindsOfALoadedMachine()))
          << e2e::Text(line, "request");
    }
  }
  for (const char* write : {"WR DM50 52", "ST 1701", "WR DM6 2140"}) EXPECT_EQ(Count(damaged, write), 1) << write;
}

// A write answered late, past the read and its grace: the answer is waited
// for before the write would go out again.
TEST_F(OwnController, AWriteAnsweredLateGoesOutOnce) {
  peer_.ReplyAfter(80ms);
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  for (long press = 1; press <= 3; ++press) {
    ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << terminal_->ScreenText();
    terminal_->SendKeys({"Right"});
    ASSERT_TRUE(WaitUntil([&] { return Count(peer_.Texts(), "WR DM50 52") >= press && e2e::WaitsForKey(pid_); }))
        << terminal_->ScreenText();
  }
  EXPECT_EQ(Count(peer_.Texts(), "WR DM50 52"), 3) << "three Right keys, three steps";
  terminal_->SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(0));
}

// ---- The exit steps on a silent controller and on a lost line --------------------

struct ResetCase {
  const char* name;
  const char* reply;  // to every poll of the reset's end; empty: none
  const char* notice;
};

void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.name; }

class ExitReset : public OwnController, public testing::WithParamInterface<ResetCase> {};

TEST_P(ExitReset, ThatDoesNotEndSaysItWaitsAndEscEndsTheWait) {
  if (*GetParam().reply == '\0') {
    peer_.Silence("RD 2");
  } else {
    peer_.Reply("RD 2", GetParam().reply);
  }
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForText(GetParam().notice)) << terminal_->ScreenText();
  EXPECT_FALSE(terminal_->Exited());
  const SteadyClock::time_point stopped = Stop(0);
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(0));
  // The polls went on until the Esc was seen; then "CQ" alone.
  EXPECT_THAT(AfterTheRunOf(peer_.TextsAfter(stopped), "RD 2"), ElementsAre("CQ")) << testing::PrintToString(peer_.Texts());
}

INSTANTIATE_TEST_SUITE_P(
    Resets, ExitReset,
    testing::Values(ResetCase{"GetsNoAnswer", "", "No answer to the reset: waiting.  Esc ends the wait."},
                    ResetCase{"KeepsReadingThatItHasNotEnded", "0", "The reset does not end: waiting.  Esc ends the wait."}),
    [](const testing::TestParamInfo<ResetCase>& param) { return std::string(param.param.name); });

// The menu waits for a key, and nothing is sent meanwhile: the line's own
// descriptor tells that its far end went away, and the prompt line says so.
TEST_F(OwnController, ALineLostWhileTheMenuWaitsForAKeyIsNamedWithoutAKey) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  const std::size_t before = peer_.Count();
  const auto vanished = std::chrono::system_clock::now();
  peer_.Vanish();
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice)) << terminal_->ScreenText();
  EXPECT_THAT(terminal_->ScreenText(), testing::ContainsRegex("The line was lost at [0-9]{2}:[0-9]{2}:[0-9]{2}\\.  Esc ends the session\\."));
  ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << "back to waiting, not spinning";
  terminal_->SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(e2e::kLineLostStatus));
  EXPECT_EQ(peer_.Count(), before) << "nothing was sent";
  const auto lines = e2e::LogLines(e2e::OnlyLogFile(dir_.File("logs")));
  for (const auto& line : lines) {
    if (e2e::Text(line, "event") != "line lost") continue;
    // The log's time is the loss's, not that of a later key. Margin: it is
    // seen in milliseconds; two seconds allow for a loaded machine.
    const std::string time = e2e::Text(line, "time");
    bool near = false;
    for (std::time_t at = std::chrono::system_clock::to_time_t(vanished), last = at + 2; at <= last; ++at) {
      char shown[32];
      std::strftime(shown, sizeof shown, "T%H:%M:%S", std::localtime(&at));
      near = near || time.find(shown) != std::string::npos;
    }
    EXPECT_TRUE(near) << time;
  }
  EXPECT_EQ(e2e::Events(lines, "line lost").size(), 1u);
}

TEST_F(OwnController, ALostLineIsSaidAtOnceEndsAtOnceWithItsStatusAndIsLoggedWithItsTime) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu());
  peer_.Vanish();
  const std::size_t before = peer_.Count();
  terminal_->SendText("F");
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice)) << terminal_->ScreenText();
  EXPECT_THAT(terminal_->ScreenText(), testing::ContainsRegex("The line was lost at [0-9]{2}:[0-9]{2}:[0-9]{2}\\.  Esc ends the session\\."));
  // Keys do nothing now but beep; Esc ends at once, sending nothing.
  terminal_->SendText("s");
  const SteadyClock::time_point stopped = Stop(0);
  ASSERT_NO_FATAL_FAILURE(ExpectEnd(e2e::kLineLostStatus));
  // Margin: the end takes milliseconds (bench_stop); 5 s allows for a loaded machine.
  EXPECT_LT(SteadyClock::now() - stopped, 5s);
  EXPECT_EQ(peer_.Count(), before);
  EXPECT_TRUE(terminal_->WaitForOutput("The serial device was lost at ")) << terminal_->Output();

  const std::string log = e2e::OnlyLogFile(dir_.File("logs"));
  ASSERT_FALSE(log.empty());
  const auto lines = e2e::LogLines(log);
  EXPECT_THAT(e2e::Events(lines, "line lost"), ElementsAre("the line to the controller was lost"));
  for (const auto& line : lines) {
    if (e2e::Text(line, "event") != "line lost") continue;
    EXPECT_THAT(e2e::Text(line, "time"), testing::MatchesRegex("[0-9-]{10}T[0-9]{2}:[0-9]{2}:[0-9]{2}[-+][0-9]{2}:[0-9]{2}"));
  }
  EXPECT_THAT(e2e::Events(lines, "end"), ElementsAre("Esc"));
  const std::string report = dir_.File("report.txt");
  ASSERT_EQ(std::system(("'" + e2e::ServiceBinary() + "' --log '" + log + "' > '" + report + "'").c_str()), 0);
  EXPECT_THAT(e2e::ReadFile(report), testing::ContainsRegex("Line losses +[0-9:]+ the line to the controller was lost"));
}

}  // namespace
