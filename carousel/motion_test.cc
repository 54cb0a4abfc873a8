// The motion commands and test cycles, as the requests and waits they put on
// the line. In a trace "[k] " means k clock ticks passed before the request:
// a wait of 2 units is 6 ticks, 3 units 8 ticks, 10 units 20 ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "carousel/carousel_test_fixture.h"

namespace carousel {
namespace {

using Replies = std::map<std::string, std::vector<std::string>>;
using Lines = std::vector<std::string>;

/// One operation run against a scripted controller, and what it must send.
struct TraceCase {
  const char* name;
  Replies replies;
  Lines trace;
};

std::string CaseName(const ::testing::TestParamInfo<TraceCase>& test) { return test.param.name; }

class TraceTest : public CarouselTest {
 protected:
  void Script(const Replies& replies) {
    for (const auto& [request, answers] : replies) Answer(request, answers);
  }
};

// ---- InitializeCarousel ---------------------------------------------------

class InitializeTest : public TraceTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(InitializeTest, SendsTheInitialisationSequence) {
  Script(GetParam().replies);
  carousel.InitializeCarousel();
  EXPECT_EQ(Trace(), GetParam().trace);
}

// Each ready wait: 3 units, then the poll's 2 units, a reading, 2 units and the confirming reading.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitializeTest,
    ::testing::Values(
        TraceCase{"OnePhase",
                  {{"RD 1915", {"1"}}, {"RD 3003", {"0"}}},
                  {"ST 1801", "[14] RD 1915", "[6] RD 1915", "ST 1603", "RS 1600", "WR DM0 1", "WR DM5 1", "RD 3003",
                   "[14] RD 1915", "[6] RD 1915", "ST 1901", "WR DM123 63450", "end"}},
        TraceCase{"SecondPhase",
                  {{"RD 1915", {"1"}}, {"RD 3003", {"1"}}},
                  {"ST 1801", "[14] RD 1915", "[6] RD 1915", "ST 1603", "RS 1600", "WR DM0 1", "WR DM5 1", "RD 3003",
                   "[14] RD 1915", "[6] RD 1915", "WR DM0 2", "[14] RD 1915", "[6] RD 1915", "ST 1901",
                   "WR DM123 63450", "end"}},
        // The ready results are not examined: a controller that never confirms
        // still gets the whole sequence.
        TraceCase{"ReadyNeverConfirmed",
                  {{"RD 1915", {"1", "0", "1", "0"}}, {"RD 3003", {"0"}}},
                  {"ST 1801", "[14] RD 1915", "[6] RD 1915", "ST 1603", "RS 1600", "WR DM0 1", "WR DM5 1", "RD 3003",
                   "[14] RD 1915", "[6] RD 1915", "ST 1901", "WR DM123 63450", "end"}}),
    CaseName);

// ---- ResetCarousel --------------------------------------------------------

TEST_F(TraceTest, ResetWritesItsFiveRepliesRunTogether) {
  Script({{"RS 1603", {"A0"}},
          {"ST 1600", {"B1"}},
          {"ST 1903", {"C2"}},
          {"ST 1902", {"D3"}},
          {"RD 2", {"0", "1"}},
          {"WR DM123 0", {"F4"}}});
  screen.GotoXY(3, 10);
  const int flushes = screen.Flushes();
  carousel.ResetCarousel();
  EXPECT_EQ(Trace(), (Lines{"RS 1603", "ST 1600", "ST 1903", "ST 1902", "[6] RD 2", "[6] RD 2", "WR DM123 0", "end"}));
  EXPECT_EQ(screen.Row(10), "  A0B1C2D3F4");
  EXPECT_EQ(screen.WhereY(), 10);  // no line end
  EXPECT_EQ(screen.Flushes(), flushes + 5);
}

TEST_F(TraceTest, ResetShowsAnErrorAsItsTextAndAMissingAnswerAsNothing) {
  Script({{"RS 1603", {"E2"}}, {"ST 1600", {""}}, {"RD 2", {"1"}}});
  screen.GotoXY(1, 5);
  carousel.ResetCarousel();
  EXPECT_EQ(screen.Row(5), "E2OKOKOK");
}

// ---- MoveLift -------------------------------------------------------------

struct LiftCase {
  const char* name;
  LiftMode mode;
  Replies replies;
  Lines trace;
};

class MoveLiftTest : public TraceTest, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(MoveLiftTest, RetractsMovesRestoresAndShows) {
  const LiftCase& c = GetParam();
  Script(c.replies);
  Answer("RD DM6", {"01234"});
  state.liftAnchor = Anchor{30, 12, 0};
  state.LiftPosition = 4242;
  carousel.MoveLift(500, c.mode);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(screen.At(30, 12, 5), " 1234");
  EXPECT_EQ(state.LiftPosition, 4242);  // refreshed by the menu's next pass, not here
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveLiftTest,
    ::testing::Values(
        LiftCase{"SafeWithShovelAndTurnIn",
                 LiftMode::Safe,
                 {{"RD T13", {"1"}}, {"RD T14", {"1"}}, {"RD 6902", {"1", "0"}}},
                 {"RD T13", "RD T14", "[6] RD T13", "RD T14", "WR DM6 500", "[8] RD 6902", "[8] RD 6902", "RD DM6",
                  "RD DM6", "end"}},
        LiftCase{"SafeWithShovelAndTurnOut",
                 LiftMode::Safe,
                 {{"RD T13", {"0", "0", "1"}}, {"RD T14", {"0", "1"}}, {"RD 6902", {"0"}}},
                 {"RD T13", "RS 1701", "[20] RD T14", "RS 1702", "[26] RD T13", "[6] RD T13", "RD T14", "WR DM6 500",
                  "[8] RD 6902", "ST 1702", "[20] ST 1701", "[20] RD DM6", "RD DM6", "end"}},
        LiftCase{"SafeWithOnlyTheTurnOut",
                 LiftMode::Safe,
                 {{"RD T13", {"1"}}, {"RD T14", {"0", "0", "1"}}, {"RD 6902", {"0"}}},
                 {"RD T13", "RD T14", "RS 1702", "[26] RD T13", "RD T14", "[6] RD T13", "RD T14", "WR DM6 500",
                  "[8] RD 6902", "ST 1702", "[20] RD DM6", "RD DM6", "end"}},
        // Timer 14 is read only in passes in which timer 13 gave "1".
        LiftCase{"SafeWaitsForTheShovelBeforeAskingTheTurn",
                 LiftMode::Safe,
                 {{"RD T13", {"1", "0", "1"}}, {"RD T14", {"1"}}, {"RD 6902", {"0"}}},
                 {"RD T13", "RD T14", "[6] RD T13", "[6] RD T13", "RD T14", "WR DM6 500", "[8] RD 6902", "RD DM6",
                  "RD DM6", "end"}},
        // An error answer is neither in nor out: the drive is pulled in and put out again.
        LiftCase{"SafeTakesAnErrorAsNotIn",
                 LiftMode::Safe,
                 {{"RD T13", {"E1", "E1", "E1", "E1", "1"}}, {"RD T14", {"1"}}, {"RD 6902", {"0"}}},
                 Join({Times(4, "RD T13"),
                       {"RS 1701", "[20] RD T14", "[6] RD T13", "RD T14", "WR DM6 500", "[8] RD 6902", "ST 1701",
                        "[20] RD DM6", "RD DM6", "end"}})},
        LiftCase{"Direct",
                 LiftMode::Direct,
                 {{"RD T13", {"0"}}, {"RD T14", {"0"}}, {"RD 6902", {"1", "1", "0"}}},
                 {"WR DM6 500", "[8] RD 6902", "[8] RD 6902", "[8] RD 6902", "RD DM6", "RD DM6", "end"}}),
    [](const ::testing::TestParamInfo<LiftCase>& test) { return std::string(test.param.name); });

// ---- LiftUp / LiftDown ----------------------------------------------------

struct StepCase {
  bool up;
  const char* reading;
  uint16_t step;
  uint16_t written;
};

class LiftStepTest : public TraceTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(LiftStepTest, ReadsStepsAndWritesWithoutWaiting) {
  const StepCase& c = GetParam();
  Answer("RD DM6", {c.reading});
  uint16_t position = 7777;
  if (c.up) {
    carousel.LiftUp(position, c.step);
  } else {
    carousel.LiftDown(position, c.step);
  }
  EXPECT_EQ(position, c.written);
  EXPECT_EQ(Trace(), (Lines{"RD DM6", "RD DM6", "WR DM6 " + std::to_string(c.written), "end"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LiftStepTest,
                         ::testing::Values(StepCase{false, "15", 20, 0}, StepCase{false, "20", 20, 0},
                                           StepCase{false, "21", 20, 1}, StepCase{false, "1000", 200, 800},
                                           StepCase{true, "100", 200, 300}, StepCase{true, "65335", 200, 65535},
                                           // Clamped rather than wrapped: a wrapped target would
                                           // drive the lift down on an "up" key.
                                           StepCase{true, "65500", 200, 65535}, StepCase{true, "65535", 20, 65535}),
                         [](const ::testing::TestParamInfo<StepCase>& test) {
                           return std::string(test.param.up ? "Up" : "Down") + test.param.reading + "By" +
                                  std::to_string(test.param.step);
                         });

TEST_F(TraceTest, LiftStepsWithAnUnreadableLiftWriteNothing) {
  for (const char* reply : {"E1", "", "OK"}) {
    for (bool up : {true, false}) {
      Answer("RD DM6", {reply});
      Mark();
      uint16_t position = 7777;
      if (up) {
        carousel.LiftUp(position, 20);
      } else {
        carousel.LiftDown(position, 20);
      }
      const Lines sent = Requests();
      EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& r) { return r.rfind("WR", 0) == 0; }),
                0)
          << (up ? "up" : "down") << " on \"" << reply << '"';
      EXPECT_EQ(position, 7777);
    }
  }
}

// ---- MoveTurn -------------------------------------------------------------

struct TurnCase {
  const char* name;
  TurnMode mode;
  Replies replies;
  Lines trace;
  uint16_t turnPosition;
};

class MoveTurnTest : public TraceTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(MoveTurnTest, SendsTheTurnSequence) {
  const TurnCase& c = GetParam();
  Script({{"RD DM80", {"180"}}, {"RD DM81", {"181"}}, {"RD DM82", {"182"}}});
  Script(c.replies);
  state.TurnPosition = 777;
  carousel.MoveTurn(c.mode);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(state.TurnPosition, c.turnPosition);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTurnTest,
    ::testing::Values(
        TurnCase{"ToggleOut",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"1"}}},
                 {"RD T13", "[6] RD T13", "RD T14", "ST 1702", "RD DM82", "RD DM82", "[8] end"},
                 182},
        TurnCase{"ToggleIn",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"0"}}},
                 {"RD T13", "[6] RD T13", "RD T14", "RD T14", "RS 1702", "RD DM80", "RD DM80", "[8] end"},
                 180},
        // Only the answers "1" and "0" command the turn; each error reading is tried four times.
        TurnCase{"ToggleOnErrorCommandsNothing",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"E1"}}},
                 Join({{"RD T13", "[6] RD T13"}, Times(8, "RD T14"), {"[8] end"}}),
                 777},
        TurnCase{"ToggleWhenTheSecondReadingIsNotOffCommandsNothing",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"0", "1"}}},
                 {"RD T13", "[6] RD T13", "RD T14", "RD T14", "[8] end"},
                 777},
        TurnCase{"Slot1",
                 TurnMode::Slot1,
                 {{"RD T13", {"1"}}, {"RD 6901", {"1", "0"}}},
                 {"RD T13", "[6] RD T13", "RS 1702", "[6] RD 6901", "[6] RD 6901", "WR DM50 72", "RD DM80", "RD DM80",
                  "[8] end"},
                 180},
        TurnCase{"Slot2",
                 TurnMode::Slot2,
                 {{"RD T13", {"1"}}, {"RD 6901", {"0"}}},
                 {"RD T13", "[6] RD T13", "RS 1702", "[6] RD 6901", "WR DM50 79", "RD DM81", "RD DM81", "[8] end"},
                 181},
        // A turn position that could not be read leaves the last known one.
        TurnCase{"Slot2WithAnUnreadablePosition",
                 TurnMode::Slot2,
                 {{"RD T13", {"1"}}, {"RD 6901", {"0"}}, {"RD DM81", {"OK"}}},
                 {"RD T13", "[6] RD T13", "RS 1702", "[6] RD 6901", "WR DM50 79", "RD DM81", "RD DM81", "[8] end"},
                 777},
        TurnCase{"ToggleOutWithAnErrorForThePosition",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"1"}}, {"RD DM82", {"E1"}}},
                 Join({{"RD T13", "[6] RD T13", "RD T14", "ST 1702"}, Times(8, "RD DM82"), {"[8] end"}}),
                 777},
        TurnCase{"ShovelOutIsPulledInAndPutOutAgain",
                 TurnMode::Toggle,
                 {{"RD T13", {"0", "0", "1"}}, {"RD T14", {"1"}}},
                 {"RD T13", "RS 1701", "[26] RD T13", "[6] RD T13", "RD T14", "ST 1702", "RD DM82", "RD DM82",
                  "[8] ST 1701", "end"},
                 182}),
    [](const ::testing::TestParamInfo<TurnCase>& test) { return std::string(test.param.name); });

// ---- Test steps -----------------------------------------------------------

struct TestStepCase {
  const char* name;
  void (Carousel::*step)();
  Replies replies;
  Lines trace;
  uint16_t shovelState;
};

class TestStepTest : public TraceTest, public ::testing::WithParamInterface<TestStepCase> {};

TEST_P(TestStepTest, ReversesOnlyAtAnEnd) {
  const TestStepCase& c = GetParam();
  Script(c.replies);
  state.ShovelState = 9;
  (carousel.*c.step)();
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(state.ShovelState, c.shovelState);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TestStepTest,
    ::testing::Values(
        TestStepCase{"ShovelInGoesOut", &Carousel::ShovelTestStep, {{"RD T13", {"1"}}}, {"RD T13", "ST 1701", "[6] end"}, 1},
        TestStepCase{"ShovelOutGoesIn", &Carousel::ShovelTestStep, {{"RD T13", {"0"}}, {"RD T12", {"1"}}}, {"RD T13", "RD T12", "RS 1701", "[6] end"}, 0},
        TestStepCase{"ShovelTravelling", &Carousel::ShovelTestStep, {{"RD T13", {"0"}}, {"RD T12", {"0"}}}, {"RD T13", "RD T12", "[6] end"}, 9},
        TestStepCase{"SwapAtResetEnd", &Carousel::SwapTestStep, {{"RD T17", {"1"}}}, {"RD T17", "ST 1912", "[6] end"}, 9},
        TestStepCase{"SwapAtSetEnd", &Carousel::SwapTestStep, {{"RD T17", {"0"}}, {"RD T16", {"1"}}}, {"RD T17", "RD T16", "RS 1912", "[6] end"}, 9},
        TestStepCase{"SwapTravelling", &Carousel::SwapTestStep, {{"RD T17", {"0"}}, {"RD T16", {"0"}}}, {"RD T17", "RD T16", "[6] end"}, 9}),
    [](const ::testing::TestParamInfo<TestStepCase>& test) { return std::string(test.param.name); });

// ---- Test cycles ----------------------------------------------------------

struct CycleCase {
  const char* name;
  void (Carousel::*cycle)();
  Lines oneStep;
};

class CycleTest : public TraceTest, public ::testing::WithParamInterface<CycleCase> {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    Script({{"RD T13", {"1"}}, {"RD T14", {"1"}}, {"RD T17", {"1"}}, {"RD DM82", {"182"}}});
  }
  void ExpectFlushed() {
    EXPECT_TRUE(keyboard.KeyBuffer().empty());
    EXPECT_FALSE(keyboard.AbortRequested());
    EXPECT_EQ(screen.PendingKeys(), 0);
  }
};

TEST_P(CycleTest, KeyAlreadyCollectedRunsExactlyOneStep) {
  screen.TypeChar('x');
  ASSERT_EQ(keyboard.PollKeyboard(), 'x');
  (carousel.*GetParam().cycle)();
  EXPECT_EQ(Trace(), GetParam().oneStep);
  ExpectFlushed();
}

TEST_P(CycleTest, KeysTypedBeforeTheCycleEndItAfterTheFirstStep) {
  screen.TypeText("xy");
  (carousel.*GetParam().cycle)();
  EXPECT_EQ(Trace(), GetParam().oneStep);
  ExpectFlushed();
}

TEST_P(CycleTest, EscEndsTheCycleAndIsCleared) {
  TypeAfter(27, 2000);
  (carousel.*GetParam().cycle)();
  // Every step polls the keyboard during its waits; Esc at 2 s ends the
  // cycle after a few steps, each made of the same requests.
  const std::size_t stepLength = GetParam().oneStep.size() - 1;  // without "end"
  EXPECT_GT(Requests().size(), 2 * stepLength);
  ExpectFlushed();
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, CycleTest,
    ::testing::Values(
        CycleCase{"Shovel", &Carousel::ShovelTest, {"RD T13", "ST 1701", "[6] end"}},
        CycleCase{"Turn", &Carousel::TurnTest,
                  {"RD T13", "[6] RD T13", "RD T14", "ST 1702", "RD DM82", "RD DM82", "[8] end"}},
        CycleCase{"Swap", &Carousel::SwapTest, {"RD T17", "ST 1912", "[6] end"}}),
    [](const ::testing::TestParamInfo<CycleCase>& test) { return std::string(test.param.name); });

TEST_F(TraceTest, ShovelCycleDrivesBackAndForthUntilAKey) {
  // In, then out at each later reading: out, in, in ...
  Script({{"RD T13", {"1", "0"}}, {"RD T12", {"1"}}});
  // Steps take 6 ticks (about 330 ms); a key at 800 ms arrives in the third.
  TypeAfter('k', 800);
  carousel.ShovelTest();
  EXPECT_EQ(Trace(), (Lines{"RD T13", "ST 1701", "[6] RD T13", "RD T12", "RS 1701", "[6] RD T13", "RD T12", "RS 1701",
                            "[6] end"}));
  EXPECT_EQ(state.ShovelState, 0);
  EXPECT_TRUE(keyboard.KeyBuffer().empty());
}

// ---- Esc in the middle of an operation ----------------------------------

TEST_F(TraceTest, EscDuringTheLiftPollSkipsTheRestAndShowsZero) {
  Script({{"RD T13", {"0", "1"}}, {"RD T14", {"0", "1"}}, {"RD 6902", {"1"}}, {"RD DM6", {"500"}}});
  OnRequest("WR DM6 500", [this] { TypeAfter(27, 1000); });
  state.liftAnchor = Anchor{30, 12, 0};
  screen.GotoXY(30, 12);
  screen.Write("88888");
  carousel.MoveLift(500, LiftMode::Safe);
  const Lines sent = Requests();
  // The poll is cut short; the turn and the shovel are not put out again and
  // the lift is not read.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.back(), "RD 6902");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST 1702"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST 1701"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "RD DM6"), 0);
  EXPECT_EQ(screen.At(30, 12, 5), "    0");
  EXPECT_TRUE(keyboard.AbortRequested());  // the menu ends the session on it
}

TEST_F(TraceTest, EscDuringTheTurnPollSendsNoTurnCommandAndKeepsThePosition) {
  Script({{"RD T13", {"0", "1"}}, {"RD 6901", {"1"}}, {"RD DM81", {"181"}}});
  OnRequest("RS 1702", [this] { TypeAfter(27, 1000); });
  state.TurnPosition = 777;
  carousel.MoveTurn(TurnMode::Slot2);
  const Lines sent = Requests();
  EXPECT_EQ(sent.back(), "RD 6901");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "WR DM50 79"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST 1701"), 0);
  EXPECT_EQ(state.TurnPosition, 777);
  EXPECT_TRUE(keyboard.AbortRequested());
}

}  // namespace
}  // namespace carousel
