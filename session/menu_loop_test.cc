#include "session/menu_loop.h"

#include <gtest/gtest.h>

#include "session/scripted_controller.h"

namespace session {
namespace {

using testing::CharKey;
using testing::MenuBench;
using testing::RequestsFrom;
using testing::ScanKey;

/// The bench with the link up, cleared logs, and helpers to press keys.
class Menu : public ::testing::Test {
 protected:
  explicit Menu(int64_t startMs = testing::kStartMs) : bench(25, startMs) {}
  void SetUp() override { bench.port.ClearLog(); }
  void Press(console::KeyEvent key) { HandleKey(bench.session, key); }
  std::vector<std::string> Requests() const { return bench.Requests(); }
  bool Sent(const std::string& request) const {
    const auto r = Requests();
    return std::find(r.begin(), r.end(), request) != r.end();
  }

  MenuBench bench;
};

/// The time of day moves in ticks of about 55 ms.
constexpr int64_t kTickMs = 55;

// Lift commands.

struct LiftCase {
  const char* name;
  char key;
  std::map<uint16_t, uint16_t> words;
  uint16_t levels;
  std::vector<std::string> timer14;  // successive replies, the last one stays
  std::vector<uint16_t> reads;  // data words read, in order (each twice)
  std::vector<std::string> next;  // the two requests after the reads
  uint16_t target;
};
void PrintTo(const LiftCase& c, std::ostream* os) { *os << c.name; }

class LiftCommand : public Menu, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(LiftCommand, ModeByThePartnerPositionAndTimer14) {
  const LiftCase& c = GetParam();
  for (const auto& [word, value] : c.words) bench.controller.SetWord(word, value);
  bench.controller.ReplySequence("RD T14", c.timer14);
  bench.state.Levels = c.levels;
  Press(CharKey(c.key));

  std::vector<std::string> expected;
  for (uint16_t word : c.reads) {
    expected.push_back("RD DM" + std::to_string(word));
    expected.push_back("RD DM" + std::to_string(word));
  }
  expected.insert(expected.end(), c.next.begin(), c.next.end());
  const std::vector<std::string> requests = Requests();
  ASSERT_GE(requests.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + static_cast<long>(expected.size())),
            expected);
  EXPECT_TRUE(Sent("WR DM6 " + std::to_string(c.target)));
  EXPECT_EQ(bench.screen.Bells(), 0);
}

const std::vector<uint16_t> kTransferReads{22, 6, 26};
const std::vector<uint16_t> kBottomReads{20, 6, 21};
const std::vector<uint16_t> kTopReads{20, 6, 23, 21};
const std::vector<std::string> kSafeFromElsewhere{"RD T13", "RD T14"};

INSTANTIATE_TEST_SUITE_P(
    Keys, LiftCommand,
    ::testing::Values(
        LiftCase{"HigherFromLowerDirect", 'F', {{22, 1000}, {6, 1000}, {26, 500}}, 21, {"1"}, kTransferReads,
                 {"RD T14", "WR DM6 1500"}, 1500},
        LiftCase{"HigherOneAwaySafe", 'F', {{22, 1000}, {6, 1001}, {26, 500}}, 21, {"1"}, kTransferReads,
                 kSafeFromElsewhere, 1500},
        LiftCase{"HigherTurnOutSafe", 'F', {{22, 1000}, {6, 1000}, {26, 500}}, 21, {"0", "0", "1"}, kTransferReads,
                 {"RD T14", "RD T13"}, 1500},
        LiftCase{"LowerFromHigherDirect", 'f', {{22, 1000}, {6, 1500}, {26, 500}}, 21, {"1"}, kTransferReads,
                 {"RD T14", "WR DM6 1000"}, 1000},
        LiftCase{"LowerPartnerSumDoesNotWrap", 'f', {{22, 65500}, {6, 64}, {26, 100}}, 21, {"1"}, kTransferReads,
                 kSafeFromElsewhere, 65500},
        LiftCase{"HigherTargetWraps", 'F', {{22, 65500}, {6, 65500}, {26, 100}}, 21, {"1"}, kTransferReads,
                 {"RD T14", "WR DM6 64"}, 64},
        LiftCase{"LowerBottomDirect", 'b', {{20, 200}, {6, 500}, {21, 300}}, 21, {"1"}, kBottomReads,
                 {"RD T14", "WR DM6 200"}, 200},
        LiftCase{"UpperBottomDirect", 'B', {{20, 200}, {6, 200}, {21, 300}}, 21, {"1"}, kBottomReads,
                 {"RD T14", "WR DM6 500"}, 500},
        LiftCase{"UpperBottomElsewhere", 'B', {{20, 200}, {6, 0}, {21, 300}}, 21, {"1"}, kBottomReads,
                 kSafeFromElsewhere, 500},
        LiftCase{"LowerTopWithOneLevelIsTheBottom", 't', {{20, 200}, {6, 500}, {23, 250}, {21, 300}}, 1, {"1"},
                 kTopReads, {"RD T14", "WR DM6 200"}, 200},
        LiftCase{"LowerTopWithNoLevelsWraps", 't', {{20, 200}, {6, 250}, {23, 250}, {21, 300}}, 0, {"1"}, kTopReads,
                 kSafeFromElsewhere, 65486},
        LiftCase{"UpperTopDirect", 'T', {{20, 200}, {6, 5200}, {23, 250}, {21, 300}}, 21, {"1"}, kTopReads,
                 {"RD T14", "WR DM6 5500"}, 5500}),
    [](const auto& test) { return std::string(test.param.name); });

// A word that could not be read makes no position: the lift is not sent, and
// nothing is pulled in for it either.
struct UnreadCase {
  const char* name;
  char key;
  uint16_t word;  // answered with an error
  carousel::Reading levels;
};
void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

class LiftCommandWithoutAValue : public Menu, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(LiftCommandWithoutAValue, SendsNoTargetAndPullsNothingIn) {
  const UnreadCase& c = GetParam();
  for (uint16_t word : {20, 21, 22, 23, 26}) bench.controller.SetWord(word, 300);
  bench.controller.SetWord(6, 300);
  if (c.word != 0) bench.controller.Reply("RD DM" + std::to_string(c.word), "E1");
  bench.state.Levels = c.levels;
  Press(CharKey(c.key));
  for (const std::string& r : Requests()) EXPECT_EQ(r.rfind("RD DM", 0), 0u) << r;
  EXPECT_FALSE(Requests().empty());
  EXPECT_EQ(bench.screen.Bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LiftCommandWithoutAValue,
    ::testing::Values(UnreadCase{"LowerTransferBase", 'f', 22, 21}, UnreadCase{"HigherTransferDistance", 'F', 26, 21},
                      UnreadCase{"LowerBottomBase", 'b', 20, 21}, UnreadCase{"UpperBottomDistance", 'B', 21, 21},
                      UnreadCase{"LowerTopPitch", 't', 23, 21}, UnreadCase{"UpperTopBase", 'T', 20, 21},
                      UnreadCase{"LowerTopLevelsUnreadAtStartUp", 't', 0, std::nullopt},
                      UnreadCase{"UpperTopLevelsUnreadAtStartUp", 'T', 0, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Menu, UnreadableLiftIsNotAtThePartnerSoTheMoveIsSafe) {
  bench.controller.SetWord(22, 1000);
  bench.controller.SetWord(26, 500);
  bench.controller.Reply("RD DM6", "E1");
  Press(CharKey('F'));
  const std::vector<std::string> after = RequestsFrom(Requests(), 12);  // 22, 6 (four tries each), 26
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[0], "RD T13");
  EXPECT_TRUE(Sent("WR DM6 1500"));
}

// Arrow keys.

struct LiftStepCase {
  const char* name;
  uint16_t scanCode;
  uint32_t modifiers;
  uint16_t from;
  const char* write;
};
void PrintTo(const LiftStepCase& c, std::ostream* os) { *os << c.name; }

class LiftStep : public Menu, public ::testing::WithParamInterface<LiftStepCase> {};

TEST_P(LiftStep, ShiftTakesTenTimesTheStep) {
  const LiftStepCase& c = GetParam();
  bench.controller.SetWord(6, c.from);
  bench.screen.TypeKey(ScanKey(c.scanCode, c.modifiers));
  Press(bench.keyboard.ReadKeyEvent());
  const std::vector<std::string> expected{"RD DM6", "RD DM6", c.write};
  EXPECT_EQ(Requests(), expected);
}

TEST_F(Menu, LiftStepsWithAnUnreadableLiftWriteNothing) {
  bench.controller.Reply("RD DM6", "E1");
  for (uint16_t scanCode : {console::scan::kUp, console::scan::kDown}) {
    bench.port.ClearLog();
    Press(ScanKey(scanCode));
    EXPECT_EQ(Requests(), std::vector<std::string>(8, "RD DM6"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LiftStep,
    ::testing::Values(LiftStepCase{"Up", console::scan::kUp, 0, 100, "WR DM6 120"},
                      LiftStepCase{"ShiftUp", console::scan::kUp, console::kShiftPressed, 100, "WR DM6 300"},
                      LiftStepCase{"Down", console::scan::kDown, 0, 1000, "WR DM6 980"},
                      LiftStepCase{"ShiftDown", console::scan::kDown, console::kShiftPressed, 1000, "WR DM6 800"}),
    [](const auto& test) { return std::string(test.param.name); });

struct TurnStepCase {
  const char* name;
  uint16_t scanCode;
  uint16_t from, to;
  const char* write;
};
void PrintTo(const TurnStepCase& c, std::ostream* os) { *os << c.name; }

class TurnStep : public Menu, public ::testing::WithParamInterface<TurnStepCase> {};

TEST_P(TurnStep, CountsModuloTheWordAfterTheAxisIsFree) {
  const TurnStepCase& c = GetParam();
  bench.controller.ReplySequence("RD 6901", {"1", "1", "0"});
  bench.state.TurnPosition = c.from;
  bench.screen.TypeChar('x', bench.clock.NowMs() + 1);  // typed during the poll: flushed
  Press(ScanKey(c.scanCode));
  const std::vector<std::string> expected{"RD 6901", "RD 6901", "RD 6901", c.write};
  EXPECT_EQ(Requests(), expected);
  EXPECT_EQ(bench.state.TurnPosition, c.to);
  EXPECT_EQ(bench.screen.PendingKeys(), 0);
  EXPECT_TRUE(bench.keyboard.KeyBuffer().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, TurnStep,
                         ::testing::Values(TurnStepCase{"LeftAtZero", console::scan::kLeft, 0, 65535, "WR DM50 53"},
                                           TurnStepCase{"Left", console::scan::kLeft, 10, 9, "WR DM50 53"},
                                           TurnStepCase{"RightAtTop", console::scan::kRight, 65535, 0, "WR DM50 52"},
                                           TurnStepCase{"Right", console::scan::kRight, 10, 11, "WR DM50 52"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Menu, TurnStepGivesUpAfterFiveSecondsWithoutWriting) {
  bench.controller.Reply("RD 6901", "1");
  bench.state.TurnPosition = 40;
  const int64_t start = bench.clock.NowMs();
  Press(ScanKey(console::scan::kRight));
  EXPECT_FALSE(Sent("WR DM50 52"));
  EXPECT_EQ(bench.state.TurnPosition, 40);
  EXPECT_GE(bench.clock.NowMs() - start, kTurnStepPatienceMs - kTickMs);
  EXPECT_LT(bench.clock.NowMs() - start, kTurnStepPatienceMs + 1000);
  for (const std::string& r : Requests()) EXPECT_EQ(r, "RD 6901");
}

TEST_F(Menu, TurnStepEndsOnEscAndTheMenuGoesOn) {
  bench.controller.Reply("RD 6901", "1");
  bench.state.TurnPosition = 40;
  bench.screen.TypeChar(27, bench.clock.NowMs() + 100);
  Press(ScanKey(console::scan::kLeft));
  EXPECT_FALSE(Sent("WR DM50 53"));
  EXPECT_EQ(bench.state.TurnPosition, 40);
  EXPECT_FALSE(bench.keyboard.AbortRequested());
  EXPECT_LT(bench.clock.NowMs() - testing::kStartMs, 1000);
}

class MenuNearMidnight : public Menu {
 protected:
  MenuNearMidnight() : Menu(24LL * 3600 * 1000 - 2000) {}
};

TEST_F(MenuNearMidnight, TurnStepGivesUpAcrossMidnight) {
  bench.controller.Reply("RD 6901", "1");
  const int64_t start = bench.clock.NowMs();
  Press(ScanKey(console::scan::kRight));
  EXPECT_FALSE(Sent("WR DM50 52"));
  EXPECT_GE(bench.clock.NowMs() - start, kTurnStepPatienceMs - kTickMs);
  EXPECT_LT(bench.clock.NowMs() - start, kTurnStepPatienceMs + 1000);
}

// The reset question.

struct ResetCase {
  const char* name;
  console::KeyEvent answer;
  bool resets;
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetQuestion : public Menu, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetQuestion, OnlyYesResetsAndTheKeyboardIsFlushedEitherWay) {
  const ResetCase& c = GetParam();
  const int64_t at = bench.clock.NowMs() + 1;
  bench.screen.TypeKey(c.answer, at);
  bench.screen.TypeChar('q', at);  // typed ahead: dropped by the flush
  bench.keyboard.RequestAbort();
  bench.keyboard.FlushKeyboard();
  Press(CharKey('R'));

  EXPECT_NE(bench.screen.Transcript().find("Reset? [Y/N] "), std::string::npos);
  const std::vector<std::string> reset{"RS 1603", "ST 1600", "ST 1903", "ST 1902", "RD 2", "WR DM123 0", "ST 1900"};
  EXPECT_EQ(Requests(), c.resets ? reset : std::vector<std::string>{});
  EXPECT_EQ(bench.screen.PendingKeys(), 0);
  EXPECT_FALSE(bench.keyboard.AbortRequested());
  EXPECT_TRUE(bench.keyboard.KeyBuffer().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, ResetQuestion,
                         ::testing::Values(ResetCase{"Y", CharKey('Y'), true}, ResetCase{"y", CharKey('y'), true},
                                           ResetCase{"n", CharKey('n'), false},
                                           ResetCase{"Enter", CharKey('\r'), false},
                                           ResetCase{"Esc", CharKey(27), false},
                                           ResetCase{"Down", ScanKey(console::scan::kDown), false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Menu, LowerCaseRResetsLikeUpperCase) {
  bench.screen.TypeChar('y', bench.clock.NowMs() + 1);
  Press(CharKey('r'));
  EXPECT_TRUE(Sent("ST 1900"));
}

// Keys without a command.

class KeyWithoutCommand : public Menu, public ::testing::WithParamInterface<console::KeyEvent> {};

TEST_P(KeyWithoutCommand, RingsOnceAndSendsNothing) {
  Press(GetParam());
  EXPECT_EQ(bench.screen.Bells(), 1);
  EXPECT_TRUE(Requests().empty());
  EXPECT_FALSE(bench.keyboard.AbortRequested());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyWithoutCommand,
                         ::testing::Values(CharKey('A'), CharKey('x'), CharKey('\t'), CharKey('\r'), CharKey('3'),
                                           CharKey('5'), CharKey('9'), CharKey('0'), CharKey('z'), CharKey('~'),
                                           ScanKey(console::scan::kF1), ScanKey(console::scan::kF10)));

TEST_F(Menu, EscRingsAndRequestsTheEnd) {
  Press(CharKey(27));
  EXPECT_EQ(bench.screen.Bells(), 1);
  EXPECT_TRUE(bench.keyboard.AbortRequested());
  EXPECT_TRUE(Requests().empty());
}

// Direct commands.

struct ToggleCase {
  const char* name;
  char key;
  const char* timer;
  const char* timerReply;
  std::vector<std::string> sent;
  uint16_t shovelState;
};
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class DirectToggle : public Menu, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(DirectToggle, TimerDecidesTheRelayAndTheKeyboardIsFlushed) {
  const ToggleCase& c = GetParam();
  bench.controller.Reply(c.timer, c.timerReply);
  bench.state.ShovelState = 7;
  bench.keyboard.RequestAbort();
  bench.keyboard.FlushKeyboard();
  Press(CharKey(c.key));
  EXPECT_EQ(Requests(), c.sent);
  EXPECT_EQ(bench.state.ShovelState, c.shovelState);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DirectToggle,
    ::testing::Values(ToggleCase{"ShovelOut", 's', "RD T13", "1", {"RD T13", "ST 1701"}, 1},
                      ToggleCase{"ShovelIn", 's', "RD T13", "0", {"RD T13", "RS 1701"}, 0},
                      ToggleCase{"SwapSet", 'w', "RD T17", "1", {"RD T17", "ST 1912"}, 7},
                      ToggleCase{"SwapReset", 'w', "RD T17", "0", {"RD T17", "RS 1912"}, 7}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Menu, InitializeKeysInEitherCase) {
  for (char key : {'I', 'i'}) {
    bench.port.ClearLog();
    Press(CharKey(key));
    EXPECT_EQ(Requests().front(), "ST 1801") << key;
    EXPECT_EQ(Requests().back(), "WR DM123 63450") << key;
  }
}

// The loop.

TEST_F(Menu, EndOfTheConsoleEndsTheLoopAfterAFlushingCommand) {
  // The terminal goes away while the shovel key runs; its flush eats the Esc.
  bench.controller.OnRequest("RD T13", [this] { bench.screen.RequestEnd(); });
  bench.screen.TypeChar('s', bench.clock.NowMs() + 1);
  RunMenuLoop(bench.session);
  EXPECT_FALSE(bench.keyboard.AbortRequested());
  // Another pass would have read the lift position again.
  const std::vector<std::string> expected{"RD DM6", "RD DM6", "RD T13", "ST 1701"};
  EXPECT_EQ(Requests(), expected);
}

TEST_F(Menu, NoPassWithoutTheLink) {
  bench.session.linkUp = false;
  bench.screen.TypeChar('s', bench.clock.NowMs() + 1);
  RunMenuLoop(bench.session);
  EXPECT_EQ(bench.screen.PendingKeys(), 1);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Menu, EscDuringTheExitResetCutsItShortButCQStillGoesOut) {
  // Pressed twice, or repeated after a hang-up: the second Esc lands in the reset's poll.
  bench.controller.OnRequest("ST 1902", [this] { bench.screen.TypeChar(27); });
  bench.controller.Reply("RD 2", "0");
  bench.keyboard.RequestAbort();
  RunExitSteps(bench.session);
  const std::vector<std::string> expected{"RS 1603", "ST 1600", "ST 1903", "ST 1902", "CQ"};
  EXPECT_EQ(Requests(), expected);
}

TEST_F(Menu, ExitStepsResetOnlyWithTheLinkUp) {
  for (bool linkUp : {true, false}) {
    bench.port.ClearLog();
    bench.session.linkUp = linkUp;
    bench.keyboard.RequestAbort();
    RunExitSteps(bench.session);
    const std::vector<std::string> withLink{"RS 1603", "ST 1600", "ST 1903", "ST 1902", "RD 2", "WR DM123 0", "CQ"};
    EXPECT_EQ(Requests(), linkUp ? withLink : std::vector<std::string>{"CQ"});
  }
}

}  // namespace
}  // namespace session
