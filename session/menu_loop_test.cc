/*
 * Drives HandleKey, RunMenuLoop and RunExitSteps against the fake controller, keyboard and screen
 * of a MenuBench, and checks the controller requests logged since the last Mark, the text left on
 * the screen and whether an end was requested. Each command key is pressed directly on the
 * fixture's bench, with the anchors placed where DrawMenuScreen puts them when it starts at row
 * 10. Keys typed ahead through the screen, with or without a time, are how the tests check which
 * commands flush the keyboard and how Esc cuts a wait short.
 */
#include "session/menu_loop.h"

#include <gtest/gtest.h>

#include <map>

#include "console/format.h"

#include "session/session_test_support.h"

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
  void SetUp() override {
    // Lift and turn share row 22 and the shovel and prompt take the next two rows, as
    // DrawMenuScreen lays them out from row 10; the last field of each Anchor is the scroll count
    // when it was taken, zero here.
    bench.session.anchors = MenuAnchors{Anchor{30, kLiftRow, 0}, Anchor{67, kLiftRow, 0}, Anchor{30, kLiftRow + 1, 0},
                                        Anchor{27, kLiftRow + 2, 0}};
    // Clears the logs after setup so Requests and Sent see only what the pressed key caused.
    bench.Mark();
  }
  static constexpr int kLiftRow = 22;
  void Press(console::KeyEvent key) { HandleKey(bench.session, key); }
  std::vector<std::string> Requests() const { return bench.Requests(); }
  // Only checks that the request went out somewhere in the log, not its position or how often.
  bool Sent(const std::string& request) const {
    const auto r = Requests();
    return std::find(r.begin(), r.end(), request) != r.end();
  }

  MenuBench bench;
};

// Lift keys: each goes to one end of a pair, and the lift field shows where
// the lift arrived.

struct LiftKeyCase {
  char key;
  uint16_t target;
};

TEST_F(Menu, LiftKeysGoToTheirPairEndAndShowTheLiftReadBack) {
  // zXfer 1000, dzXfer 500, zOfs 200, dzPlc 300, zPth 250, 21 levels: top 5200.
  const LiftKeyCase cases[] = {{'f', 1000}, {'F', 1500}, {'b', 200}, {'B', 500}, {'t', 5200}, {'T', 5500}};
  for (const LiftKeyCase& c : cases) {
    // Word 6 starts at 7 each round and is expected to show the target afterwards, so the field
    // must come from reading the lift after the write, not from the 7 or the target itself.
    for (const auto& [word, value] : std::map<uint16_t, uint16_t>{
             {22, 1000}, {26, 500}, {20, 200}, {21, 300}, {23, 250}, {6, 7}}) {
      // Rewritten every round because the previous key's write changed word 6.
      bench.controller.SetWord(word, value);
    }
    // Top works out as word 20 plus (Levels - 1) times word 23: 200 + 20 * 250 = 5200; the upper
    // ends add word 26 or 21, giving 1500 and 5500.
    bench.state.Levels = 21;
    // The log is cleared per key, so each Sent looks only at that key's requests.
    bench.Mark();
    Press(CharKey(c.key));
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(Sent("WR DM6 " + std::to_string(c.target)));
    EXPECT_EQ(bench.screen.At(30, kLiftRow, 5), console::NumberText(c.target, 5));
    EXPECT_EQ(bench.screen.Bells(), 0);
  }
}

TEST_F(Menu, LiftKeyThatSendsNothingLeavesTheLiftField) {
  // The error reply to the read of word 22 stops the command before any of its later requests,
  // here checked by the absence of "RD T13".
  bench.controller.Reply("RD DM22", "E1");
  bench.screen.GotoXY(30, kLiftRow);
  // Written beforehand so a command that writes the field would visibly replace these digits.
  bench.screen.Write("88888");
  Press(CharKey('f'));
  EXPECT_FALSE(Sent("RD T13"));
  EXPECT_EQ(bench.screen.At(30, kLiftRow, 5), "88888");
}

TEST_F(Menu, EscDuringALiftMoveShowsZeroAndEndsTheSession) {
  bench.controller.SetWord(22, 1000);
  bench.controller.SetWord(26, 500);
  // Word 6902 keeps answering "1", so the move never finishes by itself and only the Esc typed one
  // second after the write ends it.
  bench.controller.Reply("RD 6902", "1");
  bench.controller.OnRequest("WR DM6 1500", [this] { bench.TypeAfter(27, 1000); });
  Press(CharKey('F'));
  // The field shows 0 rather than a lift position once Esc has cut the move short.
  EXPECT_EQ(bench.screen.At(30, kLiftRow, 5), "    0");
  EXPECT_TRUE(bench.keyboard.AbortRequested());
}

// Arrow keys.

struct LiftStepCase {
  const char* name;
  uint16_t scanCode;
  uint32_t modifiers;
  uint16_t from;
  const char* write;
};
// gtest prints the case by its name in failure messages instead of dumping its bytes.
void PrintTo(const LiftStepCase& c, std::ostream* os) { *os << c.name; }

class LiftStep : public Menu, public ::testing::WithParamInterface<LiftStepCase> {};

TEST_P(LiftStep, ShiftTakesTenTimesTheStep) {
  const LiftStepCase& c = GetParam();
  bench.controller.SetWord(6, c.from);
  // Typed through the screen and read back with ReadKeyEvent, so the Shift modifier reaches
  // HandleKey the way the keyboard reports it.
  bench.screen.TypeKey(ScanKey(c.scanCode, c.modifiers));
  Press(bench.keyboard.ReadKeyEvent());
  // A single lift reading logs "RD DM6" twice, as the lift field test in the screen tests also
  // shows; the write then adds or subtracts 20, or 200 with Shift.
  const std::vector<std::string> expected{"RD DM6", "RD DM6", c.write};
  EXPECT_EQ(Requests(), expected);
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
  uint16_t to;
  const char* write;
};
void PrintTo(const TurnStepCase& c, std::ostream* os) { *os << c.name; }

class TurnStepKey : public Menu, public ::testing::WithParamInterface<TurnStepCase> {};

TEST_P(TurnStepKey, StepsTheTurnAndFlushesTheKeyboard) {
  const TurnStepCase& c = GetParam();
  // Word 6901 answers "1" twice before "0", so the step polls it while the 'x' typed one
  // millisecond later is still waiting.
  bench.controller.ReplySequence("RD 6901", {"1", "1", "0"});
  bench.state.TurnPosition = 10;
  bench.screen.TypeChar('x', bench.clock.NowMs() + 1);  // typed during the poll: flushed
  Press(ScanKey(c.scanCode));
  // Left moves TurnPosition from 10 to 9 and writes 53 to word 50; Right moves it to 11 and writes
  // 52.
  const std::vector<std::string> expected{"RD 6901", "RD 6901", "RD 6901", "RD 6901", c.write};
  EXPECT_EQ(Requests(), expected);
  EXPECT_EQ(bench.state.TurnPosition, c.to);
  EXPECT_EQ(bench.screen.PendingKeys(), 0);
  EXPECT_TRUE(bench.keyboard.KeyBuffer().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, TurnStepKey,
                         ::testing::Values(TurnStepCase{"Left", console::scan::kLeft, 9, "WR DM50 53"},
                                           TurnStepCase{"Right", console::scan::kRight, 11, "WR DM50 52"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Menu, TurnStepEndsOnEscAndTheMenuGoesOn) {
  // Word 6901 always answers "1", so only the Esc typed after 100 ms can end the step.
  bench.controller.Reply("RD 6901", "1");
  bench.state.TurnPosition = 40;
  bench.screen.TypeChar(27, bench.clock.NowMs() + 100);
  Press(ScanKey(console::scan::kLeft));
  // Ended by Esc, the step writes nothing, keeps TurnPosition at 40 and, unlike Esc at the menu,
  // requests no end.
  EXPECT_FALSE(Sent("WR DM50 53"));
  EXPECT_EQ(bench.state.TurnPosition, 40);
  EXPECT_FALSE(bench.keyboard.AbortRequested());
  // The Esc stops the poll well before a full second has gone by.
  EXPECT_LT(bench.clock.NowMs() - testing::kStartMs, 1000);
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
  // The answer and the 'q' both arrive one millisecond after R is pressed, while the question
  // waits.
  const int64_t at = bench.clock.NowMs() + 1;
  bench.screen.TypeKey(c.answer, at);
  bench.screen.TypeChar('q', at);  // typed ahead: dropped by the flush
  // A pending abort followed by a flush ahead of the key; whatever the answer, no abort is left
  // afterwards.
  bench.keyboard.RequestAbort();
  bench.keyboard.FlushKeyboard();
  Press(CharKey('R'));

  EXPECT_NE(bench.screen.Transcript().find("Reset? [Y/N] "), std::string::npos);
  // The full reset: these seven requests in this order, the same ones RunExitSteps sends with the
  // link up, but ending in "ST 1900" instead of "CQ".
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
  // A timer reply of "1" sets the relay and "0" resets it; only the shovel key writes ShovelState,
  // so the swap cases keep the 7 set here.
  bench.controller.Reply(c.timer, c.timerReply);
  bench.state.ShovelState = 7;
  // Typed with no time, so it is already waiting when the key is pressed and only a flush removes
  // it.
  bench.screen.TypeChar('q');  // typed ahead: dropped by the flush
  Press(CharKey(c.key));
  EXPECT_EQ(Requests(), c.sent);
  EXPECT_EQ(bench.state.ShovelState, c.shovelState);
  EXPECT_EQ(bench.screen.PendingKeys(), 0);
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
    // Cleared per letter so front and back belong to that key's requests alone.
    bench.Mark();
    Press(CharKey(key));
    EXPECT_EQ(Requests().front(), "ST 1801") << key;
    EXPECT_EQ(Requests().back(), "WR DM123 63450") << key;
  }
}

// The loop.

TEST_F(Menu, EndOfTheConsoleEndsTheLoopAfterAFlushingCommand) {
  // The terminal goes away while the shovel key runs: its motion is kept
  // back, and its flush eats the Esc that the end delivered.
  bench.controller.OnRequest("RD T13", [this] { bench.screen.RequestEnd(); });
  // The 's' arrives one millisecond into the loop's first pass, after it has read the lift twice.
  bench.screen.TypeChar('s', bench.clock.NowMs() + 1);
  RunMenuLoop(bench.session);
  EXPECT_FALSE(bench.keyboard.AbortRequested());
  // Another pass would have read the lift position again.
  const std::vector<std::string> expected{"RD DM6", "RD DM6", "RD T13"};
  EXPECT_EQ(Requests(), expected);
}

// Nothing is read and the typed key stays pending, so the loop never starts a pass while the link
// is down.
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
  // Word 2 answers "0", which differs from the default reply so the poll keeps waiting until the
  // Esc arrives.
  bench.controller.Reply("RD 2", "0");
  // The exit steps run with the end already requested, as they do after Esc at the menu.
  bench.keyboard.RequestAbort();
  RunExitSteps(bench.session);
  // "RD 2" and "WR DM123 0" are cut, but "CQ" still goes out.
  const std::vector<std::string> expected{"RS 1603", "ST 1600", "ST 1903", "ST 1902", "CQ"};
  EXPECT_EQ(Requests(), expected);
}

TEST_F(Menu, ResetRepliesStandRunTogetherAtTheCursor) {
  bench.controller.Reply("RS 1603", "A0");
  bench.controller.Reply("ST 1600", "E2");
  bench.controller.Reply("ST 1903", "");
  bench.controller.Reply("WR DM123 0", "F4");
  // Replies are written from column 3 of row 10, so the row starts with two untouched spaces.
  bench.screen.GotoXY(3, 10);
  const int flushes = bench.screen.Flushes();
  RunExitSteps(bench.session);
  EXPECT_EQ(bench.screen.Row(10), "  A0E2OKF4");
  EXPECT_EQ(bench.screen.WhereY(), 10);  // no line end
  EXPECT_EQ(bench.screen.Flushes(), flushes + 6);  // one a reply, one at the end
}

TEST_F(Menu, ControlBytesInResetRepliesAreDrawnNeverObeyed) {
  bench.controller.Reply("RS 1603", "O\rK");
  bench.controller.Reply("ST 1600", "\nX");
  bench.controller.Reply("WR DM123 0", "\b\t\a");
  bench.screen.GotoXY(3, 10);
  const int bells = bench.screen.Bells();
  RunExitSteps(bench.session);
  // Each control byte lands as a plain character: 3 + 12 characters put the cursor at column 15,
  // still on row 10, and the bell count stays unchanged.
  EXPECT_EQ(bench.screen.Row(10), "  O\rK\nXOKOK\b\t\a");
  EXPECT_EQ(bench.screen.WhereY(), 10);
  EXPECT_EQ(bench.screen.WhereX(), 15);
  EXPECT_EQ(bench.screen.Bells(), bells);
}

TEST_F(Menu, ExitStepsResetOnlyWithTheLinkUp) {
  for (bool linkUp : {true, false}) {
    bench.Mark();
    bench.session.linkUp = linkUp;
    // The abort is requested again each round because the previous round's exit steps may have
    // used it up.
    bench.keyboard.RequestAbort();
    RunExitSteps(bench.session);
    const std::vector<std::string> withLink{"RS 1603", "ST 1600", "ST 1903", "ST 1902", "RD 2", "WR DM123 0", "CQ"};
    EXPECT_EQ(Requests(), linkUp ? withLink : std::vector<std::string>{"CQ"});
  }
}

}  // namespace
}  // namespace session
