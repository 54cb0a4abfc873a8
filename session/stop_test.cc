// The operator's stop and a lost line, over a whole session on the fakes:
// after Esc or an end nothing goes out but the exit steps, an Esc taken while
// the menu reads its live values is that pass's key, and a lost line is said
// on the prompt line and ends with its own status, sending nothing more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "session/session.h"
#include "session/session_test_support.h"
#include "session/stop_notices.h"

namespace session {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::CharKey;
using testing::kMenuMs;
using testing::kStartMs;
using testing::ProgramOnFakes;

const std::vector<std::string> kExitSteps = {"RS 1603", "ST 1600", "ST 1903", "ST 1902",
                                             "RD 2",    "WR DM123 0", "CQ"};

/// Hears the loss and the Esc reports of a session.
class Heard : public SessionObserver {
 public:
  void LineLost(std::chrono::system_clock::time_point at) override { losses.push_back(at); }
  void EscPressed() override { ++escs; }
  void MenuKey(std::string_view key, std::string_view command) override {
    keys.push_back(std::string(key) + (command.empty() ? "" : " " + std::string(command)));
  }
  std::vector<std::chrono::system_clock::time_point> losses;
  int escs = 0;
  std::vector<std::string> keys;
};

class StopRun : public ProgramOnFakes {
 protected:
  int Run() { return RunSession(screen, clock, device, heard); }
  std::vector<std::string> Requests() const { return port.Requests(); }
  /// The requests after the one that was going on when the stop came.
  std::vector<std::string> AfterTheStop() const {
    const std::vector<std::string> r = Requests();
    return {r.begin() + static_cast<std::ptrdiff_t>(std::min(stopAt_, r.size())), r.end()};
  }
  /// Stops (`stop`) when the `nth` request `request` arrives.
  void StopAt(const std::string& request, int nth, std::function<void()> stop) {
    controller.OnRequest(request, [this, nth, stop, seen = 0]() mutable {
      if (++seen != nth) return;
      stopAt_ = port.Frames().size();  // counted with this request
      stop();
    });
  }
  std::function<void()> Esc() {
    return [this] { screen.TypeChar(27, clock.NowMs()); };
  }
  std::function<void()> End() {
    return [this] { screen.RequestEnd(); };
  }

  Heard heard;
  std::size_t stopAt_ = 0;
};

// ---- No request after the stop but the exit steps ----------------------------

struct StopPoint {
  const char* name;
  const char* request;  // the request during which the stop comes
  int nth;
};
void PrintTo(const StopPoint& p, std::ostream* os) { *os << p.name; }

class StopDuringStartUp : public StopRun, public ::testing::WithParamInterface<std::tuple<StopPoint, bool>> {};

TEST_P(StopDuringStartUp, SendsNothingButTheExitSteps) {
  const auto& [point, byEsc] = GetParam();
  StopAt(point.request, point.nth, byEsc ? Esc() : End());
  Operator("1");
  screen.TypeChar('F', kMenuMs);  // never read: the session ends before the menu reads a key
  EXPECT_EQ(Run(), 0);
  ASSERT_GT(stopAt_, 0u) << "the stop never came";
  std::vector<std::string> after = AfterTheStop();
  after.erase(std::unique(after.begin(), after.end()), after.end());  // the relay 2 poll may repeat
  EXPECT_EQ(after, kExitSteps) << ::testing::PrintToString(Requests());
  EXPECT_EQ(heard.keys, std::vector<std::string>{}) << "the menu read no key";
  EXPECT_EQ(screen.Bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Points, StopDuringStartUp,
    ::testing::Combine(::testing::Values(StopPoint{"ConfigurationReadout", "RD DM109", 1},
                                         StopPoint{"TheLastConfigurationWord", "RD DM26", 2},
                                         StopPoint{"Activation", "ST 1801", 1},
                                         StopPoint{"ActivationsReadyPoll", "RD 1915", 1},
                                         StopPoint{"Initialisation", "WR DM0 1", 1},
                                         StopPoint{"FirstReadings", "RD DM80", 1}),
                       ::testing::Bool()),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).name) + (std::get<1>(test.param) ? "Esc" : "End");
    });

TEST_F(StopRun, KeysTypedBeforeTheOpenAreDroppedButAnEscAmongThemStandsAndOnlyTheGoodbyeGoesOut) {
  Operator("1");
  screen.TypeText("a\x1b" "b", kStartMs + 1);  // behind the notice's "y", before the open
  EXPECT_EQ(Run(), kNoLink) << "the controller was never reached";
  EXPECT_THAT(Requests(), ElementsAre("CQ"));
  EXPECT_EQ(screen.PendingKeys(), 0) << "a and b were dropped with the open";
  EXPECT_EQ(heard.escs, 1);
  EXPECT_NE(screen.Transcript().find("No Communication to Hardware..."), std::string::npos);
}

TEST_F(StopRun, AStopDuringTheCommunicationRequestKeepsTheConfigurationAndActivationBack) {
  StopAt("CR", 1, Esc());
  controller.Reply("CR", "");  // no answer: the retries are where the stop is looked for
  Operator("1");
  EXPECT_EQ(Run(), kNoLink) << "the controller was never reached";
  EXPECT_THAT(AfterTheStop(), ElementsAre("CQ"));
  EXPECT_NE(screen.Transcript().find("No Communication to Hardware..."), std::string::npos);
}

// ---- The menu's display pass --------------------------------------------------

TEST_F(StopRun, AnEscTakenWhileTheLiveValuesAreReadEndsTheSessionWithoutAnotherKey) {
  // The first readings read the lift once; the menu's first pass twice more.
  StopAt("RD DM6", 2, Esc());
  Operator("1");
  screen.TypeChar('i', kMenuMs);  // would be the menu's next key
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(screen.Bells(), 1) << "as for Esc read as the menu's key";
  EXPECT_EQ(screen.PendingKeys(), 1) << "no key was waited for";
  EXPECT_EQ(AfterTheStop(), kExitSteps);
  EXPECT_THAT(heard.keys, ElementsAre("Esc Quit"));
}

TEST_F(StopRun, KeysTypedWhileTheLiveValuesAreReadReachTheMenuInOrder) {
  // Readings that disagree once: the keys come during the re-reading.
  controller.ReplySequence("RD DM6", {"100", "100", "101", "100", "100"});
  StopAt("RD DM6", 2, [this] {
    screen.TypeKey(console::KeyEvent{console::scan::kUp, 0, console::kShiftPressed}, clock.NowMs());
    screen.TypeKey(console::KeyEvent{console::scan::kUp, 0, console::kShiftPressed}, clock.NowMs());
    screen.TypeChar('s', clock.NowMs());
    screen.TypeChar(27, kMenuMs);
  });
  Operator("1");
  EXPECT_EQ(Run(), 0);
  EXPECT_THAT(heard.keys, ElementsAre("Shift+Up Lift Up 200", "Shift+Up Lift Up 200", "s Shovel In/Out", "Esc Quit"));
}

// ---- A lost line ------------------------------------------------------------------

TEST_F(StopRun, ALostLineIsSaidOnThePromptLineAtOnceAndOnlyEscEndsTheSession) {
  controller.SetWord(22, 2000);
  controller.SetWord(26, 120);
  controller.OnRequest("WR DM6 2120", [this] {
    port.Lose();
    stopAt_ = port.Frames().size();
  });
  Operator("1");
  screen.TypeChar('F', kMenuMs);
  screen.TypeChar('s', kMenuMs + 60'000);
  screen.TypeChar(27, kMenuMs + 120'000);
  EXPECT_EQ(Run(), kLineLost);
  EXPECT_TRUE(AfterTheStop().empty()) << ::testing::PrintToString(AfterTheStop());
  ASSERT_EQ(heard.losses.size(), 1u);
  const std::string notice = LineLostText(heard.losses[0]);
  const std::string prefix = "The line was lost at ", suffix = ".  Esc ends the session.";
  ASSERT_EQ(notice.size(), prefix.size() + 8 + suffix.size()) << notice;
  EXPECT_EQ(notice.substr(0, prefix.size()), prefix);
  EXPECT_EQ(notice.substr(prefix.size() + 8), suffix);
  const std::string time = notice.substr(prefix.size(), 8);
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
  EXPECT_TRUE(time[2] == ':' && time[5] == ':') << time;
  EXPECT_EQ(screen.Row(24), "      " + notice);
  // "s" ran nothing: it beeped, as Esc does.
  EXPECT_EQ(screen.Bells(), 2);
  EXPECT_THAT(heard.keys, ElementsAre("F Higher x-Fer.Position", "s", "Esc Quit"));
}

/// Loses the line the first time the menu waits for a key.
class LostWhileWaiting : public Heard {
 public:
  explicit LostWhileWaiting(serial::FakePort& port) : port_(port) {}
  void ReadingsShown(uint16_t, uint16_t, uint16_t) override {
    if (!lost_) port_.Lose();
    lost_ = true;
  }
  void MenuKey(std::string_view key, std::string_view command) override {
    if (keys.empty()) lossHeardBeforeTheKey = !losses.empty();
    Heard::MenuKey(key, command);
  }
  bool lossHeardBeforeTheKey = false;

 private:
  serial::FakePort& port_;
  bool lost_ = false;
};

TEST_F(StopRun, ALineLostWhileTheMenuWaitsForAKeyIsSaidBeforeTheNextKey) {
  LostWhileWaiting watched(port);
  Operator("1");
  screen.TypeChar('F', kMenuMs);
  screen.TypeChar(27, kMenuMs + 60'000);
  EXPECT_EQ(RunSession(screen, clock, device, watched), kLineLost);
  ASSERT_EQ(watched.losses.size(), 1u);
  EXPECT_TRUE(watched.lossHeardBeforeTheKey) << "named while the menu waited, not at the next key";
  EXPECT_EQ(screen.Row(24), "      " + LineLostText(watched.losses[0]));
  // The key only beeped; nothing went out after the readings of the pass.
  EXPECT_THAT(watched.keys, ElementsAre("F", "Esc Quit"));
  const std::vector<std::string> requests = Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back(), "RD DM6");
}

TEST_F(StopRun, ALineLostAtTheStartUpSendsNothingMoreAndTheMenuSaysSo) {
  controller.OnRequest("RD DM29", [this] {
    port.Lose();
    stopAt_ = port.Frames().size();
  });
  Operator("1");
  screen.TypeChar(27, kMenuMs);
  EXPECT_EQ(Run(), kLineLost);
  EXPECT_TRUE(AfterTheStop().empty()) << ::testing::PrintToString(AfterTheStop());
  EXPECT_THAT(screen.Row(24), HasSubstr("The line was lost at "));
}

// ---- The exit's reset that does not end ------------------------------------------------

struct ResetWaitCase {
  const char* name;
  const char* reply;  // to every poll of the reset's end
  std::string_view notice;
};

class ResetWait : public StopRun, public ::testing::WithParamInterface<ResetWaitCase> {};

TEST_P(ResetWait, SaysItWaitsAndEscEndsTheWait) {
  controller.Reply("RD 2", GetParam().reply);
  StopAt("ST 1902", 1, [] {});
  Operator("1");
  screen.TypeChar(27, kMenuMs);
  screen.TypeChar(27, kMenuMs + 60'000);  // the second Esc ends the wait
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(screen.Row(24), "      " + std::string(GetParam().notice));
  const std::vector<std::string> after = AfterTheStop();
  EXPECT_GE(std::count(after.begin(), after.end(), "RD 2"), hostlink::kPollsBeforeStall);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), "CQ");
  EXPECT_EQ(screen.PendingKeys(), 0);
}

INSTANTIATE_TEST_SUITE_P(Resets, ResetWait,
                         ::testing::Values(ResetWaitCase{"GetsNoAnswer", "", kResetWaitingText},
                                           ResetWaitCase{"DoesNotEnd", "0", kResetNotEndingText}),
                         [](const ::testing::TestParamInfo<ResetWaitCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace session
