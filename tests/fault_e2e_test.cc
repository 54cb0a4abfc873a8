// The real program against a controller that misbehaves: silent, erring,
// garbling, late, jittering, vanishing, already taken by another program, or
// a program ended by a signal. Each time the program must keep working, not
// spin, and end cleanly with its exit steps.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/log_reading.h"

namespace {

using namespace std::chrono_literals;
using e2e::CpuShare;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::ShownValue;
using e2e::ShownWord;
using e2e::WaitsForKey;
using e2e::kTrueConfiguration;
using e2e::WaitUntil;
using e2e::EndSignal;
using e2e::kStartUp;
using ::testing::HasSubstr;
using testing::Contains;
using testing::Not;
using SteadyClock = std::chrono::steady_clock;

// A program that sleeps in its waits uses a few percent; a busy loop uses all.
constexpr double kMostCpuShare = 0.30;
constexpr auto kCpuWindow = 3s;

// The higher transfer position: zXfer + dzXfer.
const std::string kHigherTransfer = "2120";

class FaultSession : public testing::Test {
 protected:
  /// Starts the simulator with `faults` and the program in a terminal.
  void Start(std::vector<std::string> faults) {
    sim_ = std::make_unique<Simulator>(dir_, std::move(faults));
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
    terminal_ = std::make_unique<Terminal>(dir_, e2e::ServiceCommand(sim_->Link()));
  }

  void StartToMenu(std::vector<std::string> faults) {
    ASSERT_NO_FATAL_FAILURE(Start(std::move(faults)));
    ASSERT_TRUE(e2e::LogInToMenu(*terminal_, pid_));
  }

  /// Types a menu key once the program waits for one, and sees it read.
  void PressMenuKey(const std::string& key) {
    ASSERT_TRUE(e2e::TypeMenuKey(*terminal_, pid_, key)) << terminal_->ScreenText();
  }

  /// Esc until the program ends, with status 0.
  void EscapeUntilEnded(int mostPresses = 3) {
    ASSERT_TRUE(e2e::EscapeUntilEnded(*terminal_, mostPresses, 5s)) << terminal_->ScreenText();
    EXPECT_EQ(terminal_->ExitStatus(), 0) << terminal_->ScreenText();
  }

  /// Presses `key` until the lift field shows `position` (a move whose write
  /// met only error answers moves nothing, as it should).
  bool MoveLiftTo(const std::string& key, const std::string& position) {
    for (int press = 0; press < 3; ++press) {
      PressMenuKey(key);
      if (terminal_->WaitForText("Actual Lift Position    " + position, 20s)) return true;
    }
    return false;
  }

  std::size_t RequestCount() const { return sim_->Requests().size(); }

  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Terminal> terminal_;
  pid_t pid_ = 0;
};

TEST_F(FaultSession, AControllerFallingSilentLeavesPollsThatEscEndsWithoutSpinning) {
  // The start-up and the first menu pass take about 40 requests, a few more
  // where a loaded machine misses replies; the slow lift move below falls
  // silent in its poll, which runs for seconds.
  constexpr std::size_t kAnswered = 60;
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--silent-after", std::to_string(kAnswered), "--lift-speed", "200"}));
  ASSERT_LT(RequestCount(), kAnswered) << "the start-up no longer fits the answered requests";

  ASSERT_NO_FATAL_FAILURE(PressMenuKey("F"));
  ASSERT_TRUE(WaitUntil([&] { return RequestCount() > kAnswered + 4; }));
  // The poll goes on sending while the controller says nothing...
  const std::size_t polled = RequestCount();
  ASSERT_TRUE(WaitUntil([&] { return RequestCount() >= polled + 8; })) << "the poll stopped";
  // ...and sleeps between its requests.
  const double share = CpuShare(pid_, kCpuWindow);
  EXPECT_GE(share, 0.0);
  EXPECT_LT(share, kMostCpuShare);
  EXPECT_FALSE(terminal_->Exited());

  // Esc ends the poll, then the reset's endless wait for relay 2.
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());
  EXPECT_THAT(sim_->Requests(), Contains("RS 1603")) << "the exit steps reset the carousel";
}

struct RandomFault {
  const char* name;
  std::vector<std::string> options;
  const char* faultyReply;  // what a reply looks like that the fault touched; null: not told by the trace
};

void PrintTo(const RandomFault& fault, std::ostream* out) { *out << fault.name; }

class RandomFaults : public FaultSession, public testing::WithParamInterface<RandomFault> {};

TEST_P(RandomFaults, TheMenuStillMovesTheLiftAndEscEndsTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu(GetParam().options));
  EXPECT_TRUE(MoveLiftTo("F", kHigherTransfer)) << terminal_->ScreenText();
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());

  if (const char* faulty = GetParam().faultyReply) {
    int touched = 0;
    ASSERT_TRUE(sim_->WaitUntilSettled());
    for (const std::string& reply : sim_->Replies()) touched += reply.find(faulty) != std::string::npos;
    EXPECT_GT(touched, 0) << "the fault never struck";
  }
  EXPECT_TRUE(sim_->WaitForLastRequest("CQ"));
}

INSTANTIATE_TEST_SUITE_P(Link, RandomFaults,
                         testing::Values(RandomFault{"ErrorBursts", {"--error-rate", "0.3", "--seed", "7"}, "E1"},
                                         RandomFault{"GarbledBytes", {"--garble-rate", "0.2", "--seed", "3"}, nullptr}),
                         [](const testing::TestParamInfo<RandomFault>& param) { return param.param.name; });

TEST_F(FaultSession, RepliesLaterThanTheReadAreNeverTakenForAnotherRequestsAnswer) {
  // Margin: the first reply is due 15 s after its request, while the whole
  // run without a link (seven transactions of four attempts) takes about 3 s.
  // A reply later than the link's guard cannot be told from an answer; the
  // guard itself is tested on the fake port with the manual clock.
  sim_ = std::make_unique<Simulator>(dir_, std::vector<std::string>{"--delay", "15000"});
  ASSERT_TRUE(sim_->Started()) << sim_->Log();
  terminal_ = std::make_unique<Terminal>(
      dir_, "CAROUSEL_LOG_DIR=" + e2e::Quote(dir_.File("logs")) + " " + e2e::ServiceCommand(sim_->Link()));
  ASSERT_TRUE(e2e::LogIn(*terminal_));
  // Without "CC" there is no link: the menu is shown once and the program ends.
  ASSERT_TRUE(terminal_->WaitForExit(kStartUp)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kNoLinkStatus);

  // The reply being made when the program went is traced as never delivered,
  // and the requests queued behind it as dropped.
  ASSERT_TRUE(sim_->WaitUntilSettled());
  const std::vector<Simulator::Exchange> exchanges = sim_->Exchanges();
  ASSERT_FALSE(exchanges.empty());
  for (const Simulator::Exchange& exchange : exchanges) {
    EXPECT_FALSE(exchange.delivered) << exchange.request << "\n" << sim_->Log();
  }
  EXPECT_NE(sim_->Trace().back().find("\"note\":\"dropped: the program had gone\""), std::string::npos)
      << sim_->Trace().back();
  const std::vector<std::string> requests = sim_->Requests();
  EXPECT_EQ(requests.front(), "CR");
  EXPECT_EQ(requests.back(), "CQ");
  EXPECT_THAT(requests, Not(Contains("RD DM25"))) << "the configuration was read on a link that never answered";

  // Had a late answer been taken, its transaction, or the next one, would
  // have ended with a reply before its fourth attempt. The program's log says
  // so; the simulator may not have seen every attempt, since a purge on a
  // pseudo-terminal drops a request it has not read yet on a loaded machine.
  const std::vector<servicelog::JsonObject> lines = e2e::LogLines(e2e::OnlyLogFile(dir_.File("logs")));
  for (const servicelog::JsonObject& line : lines) {
    const std::string request = e2e::Text(line, "request");
    if (request.empty() || !e2e::Text(line, "event").empty()) continue;
    EXPECT_EQ(e2e::Number(line, "attempts"), 4) << request;
    EXPECT_EQ(e2e::Text(line, "reply"), "") << request;
  }
  EXPECT_EQ(e2e::RunsOf(requests), e2e::RunsOf(e2e::FramesOf(lines))) << sim_->Log();
}

TEST_F(FaultSession, LateAnswersToTheSameRequestAreTakenOnceAndNeverShiftTheValues) {
  // Every answer comes after its read and its grace: the repeated request's
  // read takes the answer to the first one (the same request), and the answer
  // still owed is drained before the next request goes out. Margin: the 80 ms
  // delay lies 5 ms past the grace, and the owed answer comes about 90 ms
  // after the last byte, well inside the 150 ms the drain waits for it.
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--delay", "80"}));
  const std::string screen = terminal_->ScreenText();
  for (const ShownWord& word : kTrueConfiguration) {
    EXPECT_EQ(ShownValue(screen, word.label), word.value) << word.label << "\n" << screen;
  }
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());
}

TEST_F(FaultSession, ReadingsThatDifferAreReadAgainUntilTwoAgree) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--jitter"}));
  const std::string screen = terminal_->ScreenText();
  for (const ShownWord& word : kTrueConfiguration) {
    EXPECT_EQ(ShownValue(screen, word.label), word.value) << word.label << "\n" << screen;
  }
  const std::vector<std::string> requests = sim_->Requests();
  std::size_t longest = 0;
  for (std::size_t i = 0, run = 0; i < requests.size(); ++i) {
    run = i > 0 && requests[i] == requests[i - 1] ? run + 1 : 1;
    if (requests[i].rfind("RD DM", 0) == 0) longest = std::max(longest, run);
  }
  EXPECT_GT(longest, 2u) << "no data word was read more than twice in a row";
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());
}

TEST_F(FaultSession, AVanishedDeviceIsSaidOnThePromptLineAndOneEscEndsAtOnceWithItsStatus) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({}));
  sim_->Kill();
  // The lift move meets the dead line, and the prompt line says so at once.
  ASSERT_NO_FATAL_FAILURE(PressMenuKey("F"));
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice)) << terminal_->ScreenText();
  EXPECT_TRUE(terminal_->WaitForText("Esc ends the session.")) << terminal_->ScreenText();
  // It waits for the operator, without spinning and without ending by itself.
  const double share = CpuShare(pid_, kCpuWindow);
  EXPECT_GE(share, 0.0) << "the program is gone";
  EXPECT_LT(share, kMostCpuShare);
  EXPECT_FALSE(terminal_->Exited());

  const auto start = SteadyClock::now();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  // Margin: the end takes milliseconds (bench_stop); 5 s allows for a loaded machine.
  EXPECT_LT(SteadyClock::now() - start, 5s);
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kLineLostStatus);
  EXPECT_TRUE(terminal_->WaitForOutput("The serial device was lost at ")) << terminal_->Output();
}

TEST_F(FaultSession, ASecondProgramOnTheSamePortIsRefusedAndGoesOnWithoutLink) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({}));
  const std::size_t before = RequestCount();

  ScratchDir otherDir;
  // Rows to spare: the line after the exit that names the holder stays below the header.
  Terminal other(otherDir, e2e::ServiceCommand(sim_->Link()), 80, 30);
  ASSERT_TRUE(e2e::LogIn(other));
  // The first program's lock file turns it away before the open, even as
  // root, where the exclusive mark does not.
  const std::string refusal = "Invalid Port Number: 1   E" + std::to_string(EBUSY);
  ASSERT_TRUE(other.WaitForText(refusal)) << other.ScreenText();
  other.SendKeys({"Enter"});
  ASSERT_TRUE(other.WaitForExit(kStartUp)) << other.ScreenText();
  EXPECT_EQ(other.ExitStatus(), e2e::kNoLinkStatus);
  EXPECT_EQ(ShownValue(other.ScreenText(), "Serial Number"), 0) << "no configuration without a link";
  std::string rows;  // the line after the exit may wrap at the 80th column
  for (const std::string& row : other.Screen()) rows += row;
  EXPECT_THAT(rows, HasSubstr("is in use by process " + std::to_string(pid_) + " (lock file /run/lock/LCK..pts_"))
      << "the holder is named after the exit: " << other.ScreenText();

  // Nothing of the second program reached the controller; the first goes on.
  const std::vector<std::string> requests = sim_->Requests();
  for (std::size_t i = before; i < requests.size(); ++i) EXPECT_NE(requests[i], "CR") << i;
  EXPECT_TRUE(MoveLiftTo("F", kHigherTransfer)) << terminal_->ScreenText();
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());
  EXPECT_TRUE(sim_->WaitForLastRequest("CQ"));
}

class EndSignals : public FaultSession, public testing::WithParamInterface<EndSignal> {};

TEST_P(EndSignals, ASignalDuringATestCycleRunsTheExitStepsAndRestoresTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({}));
  const std::size_t before = RequestCount();
  ASSERT_NO_FATAL_FAILURE(PressMenuKey("N"));
  // The turn test is under way once its turn commands come.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> requests = sim_->RequestsFrom(before);
    return std::find_if(requests.begin(), requests.end(),
                        [](const std::string& r) { return r == "ST 1702" || r == "RS 1702"; }) != requests.end();
  }));

  const auto sent = SteadyClock::now();
  ASSERT_EQ(kill(pid_, GetParam().number), 0);
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  // Margin: a signal is taken at the next wait, within a transaction's 0.3 s.
  EXPECT_LT(SteadyClock::now() - sent, 5s);

  // The exit steps, in order, at the end of the trace.
  ASSERT_TRUE(sim_->WaitForLastRequest("CQ"));
  const std::vector<std::string> requests = sim_->Requests();
  const std::vector<std::string> exitSteps = {"RS 1603", "ST 1600", "ST 1903", "ST 1902", "RD 2", "WR DM123 0", "CQ"};
  std::size_t reset = requests.size();
  for (std::size_t i = requests.size(); i-- > before;) {
    if (requests[i] == "RS 1603") {
      reset = i;
      break;
    }
  }
  ASSERT_LT(reset, requests.size()) << "no reset after the signal";
  std::vector<std::string> tail(requests.begin() + static_cast<std::ptrdiff_t>(reset), requests.end());
  // The relay 2 poll may take several reads.
  tail.erase(std::unique(tail.begin(), tail.end()), tail.end());
  EXPECT_EQ(tail, exitSteps);

  EXPECT_EQ(terminal_->SttyAfterExit(), e2e::ReadFile(dir_.File("stty.before")));
}

TEST_F(FaultSession, ASignalAfterTheDeviceVanishedStillEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({}));
  sim_->Kill();
  // A lift move meets the dead line; then the terminal goes away. The exit
  // steps have nothing to send on a lost line: they must end at once.
  ASSERT_NO_FATAL_FAILURE(PressMenuKey("F"));
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice)) << terminal_->ScreenText();
  const auto sent = SteadyClock::now();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  // Margin: the end takes milliseconds; 5 s allows for a loaded machine.
  EXPECT_LT(SteadyClock::now() - sent, 5s);
  EXPECT_EQ(terminal_->ExitStatus(), 128 + SIGTERM);
  EXPECT_EQ(terminal_->SttyAfterExit(), e2e::ReadFile(dir_.File("stty.before")));
}

INSTANTIATE_TEST_SUITE_P(Process, EndSignals,
                         testing::Values(EndSignal{"Terminate", SIGTERM}, EndSignal{"HangUp", SIGHUP}),
                         [](const testing::TestParamInfo<EndSignal>& param) { return param.param.name; });

// The line garbles three replies in ten, the writes' answers among them. A
// write whose answer came damaged was carried out all the same: twelve Right
// keys move the turn twelve steps (before, a damaged answer sent the step
// again: 13 steps for 12 keys with this seed).
TEST_F(FaultSession, EveryTurnStepOnAGarblingLineMovesTheTurnOnce) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--garble-rate", "0.3", "--seed", "11"}));
  const std::size_t before = sim_->Requests().size();
  const auto steps = [&] {
    const std::vector<std::string> sent = sim_->RequestsFrom(before);
    return std::count(sent.begin(), sent.end(), "WR DM50 52");
  };
  for (long press = 1; press <= 12; ++press) {
    ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); })) << terminal_->ScreenText();
    terminal_->SendKeys({"Right"});
    ASSERT_TRUE(WaitUntil([&] { return steps() >= press && WaitsForKey(pid_) && sim_->Settled(); }))
        << terminal_->ScreenText();
  }
  const std::vector<std::string> requests = sim_->RequestsFrom(before);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "WR DM50 52"), 12);
  long moved = 0;
  for (const std::string& line : sim_->Trace()) moved += line.find("\"turn one step out\"") != std::string::npos;
  EXPECT_EQ(moved, 12) << "the simulator's turn moved once a key";
  EscapeUntilEnded();
}

}  // namespace
