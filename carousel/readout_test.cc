// The ready wait, the agreed readings and the live fields of the menu screen.
#include <gtest/gtest.h>

#include "carousel/carousel_test_fixture.h"
#include "carousel/register_map.h"
#include "console/keyboard.h"

namespace carousel {
namespace {

// ---- WaitReady ------------------------------------------------------------

struct ReadyCase {
  const char* name;
  std::vector<std::string> readyReplies;
  bool expected;
  std::vector<std::string> trace;
};

class WaitReadyTest : public CarouselTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(WaitReadyTest, PollsThenConfirms) {
  const ReadyCase& c = GetParam();
  Answer("RD 1915", c.readyReplies);
  EXPECT_EQ(carousel.WaitReady(kPort), c.expected);
  // Waits: 3 units (8 ticks) before the poll, 2 (6 ticks) before each reading.
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_FALSE(keyboard.AbortRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitReadyTest,
    ::testing::Values(ReadyCase{"AlreadyReady", {"1"}, true, {"[14] RD 1915", "[6] RD 1915", "end"}},
                      ReadyCase{"DropsBeforeTheConfirmingRead", {"1", "0"}, false, {"[14] RD 1915", "[6] RD 1915", "end"}},
                      ReadyCase{"ReadyAfterTwoPolls",
                                {"0", "0", "1", "1"},
                                true,
                                {"[14] RD 1915", "[6] RD 1915", "[6] RD 1915", "[6] RD 1915", "end"}},
                      ReadyCase{"TwoCharacterReplyIsNotReady", {"10", "1"}, true,
                                {"[14] RD 1915", "[6] RD 1915", "[6] RD 1915", "end"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CarouselTest, EscDuringTheReadyPollGivesFalseWithoutConfirming) {
  Answer("RD 1915", {"0"});
  TypeAfter(27, 1500);
  EXPECT_FALSE(carousel.WaitReady(kPort));
  EXPECT_TRUE(keyboard.AbortRequested());
  // Polls go out at about 770, 1100 and 1430 ms; the Esc at 1500 ms ends the
  // fourth poll's wait, and nothing more is sent.
  EXPECT_EQ(Requests(), Times(3, "RD 1915"));
}

// ---- ReadDataValue --------------------------------------------------------

struct ValueCase {
  const char* name;
  std::vector<std::string> replies;
  Reading expected;
  std::size_t transactions;  // frames on the line, retries included
};

class ReadDataValueTest : public CarouselTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ReadDataValueTest, TakesTheFirstOfTwoAgreeingReadings) {
  const ValueCase& c = GetParam();
  Answer("RD DM25", c.replies);
  EXPECT_EQ(carousel.ReadDataValue(kPort, DataWord::Levels), c.expected);
  EXPECT_EQ(Requests(), Times(static_cast<int>(c.transactions), "RD DM25"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDataValueTest,
    ::testing::Values(ValueCase{"LeadingZeros", {"00123"}, 123, 2},
                      ValueCase{"DifferingThenAgreeing", {"17", "18", "18"}, 18, 4},
                      ValueCase{"FirstPassDiffersInLengthOnly", {"5", "05", "5", "5"}, 5, 4},
                      // An error answer is tried four times per reading, and is no value.
                      ValueCase{"ErrorBothTimes", {"E1"}, std::nullopt, 8},
                      ValueCase{"NoAnswerBothTimes", {""}, std::nullopt, 8},
                      ValueCase{"NoDigitsBothTimes", {"OK"}, std::nullopt, 2},
                      ValueCase{"ZeroIsAValue", {"0"}, 0, 2},
                      ValueCase{"LargestWord", {"65535"}, 65535, 2},
                      ValueCase{"TrailingGarbageKeepsTheDigits", {"42x"}, 42, 2}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CarouselTest, ReadDataValueWithEscPendingSendsNothingAndHasNoValue) {
  Answer("RD DM6", {"500"});
  keyboard.RequestAbort();
  EXPECT_EQ(carousel.ReadDataValue(kPort, DataWord::LiftPosition), std::nullopt);
  EXPECT_TRUE(Requests().empty());
}

// Readings that never agree: only the operator can end the re-reading.
struct EndCase {
  const char* name;
  void (*end)(console::FakeConsole& screen);
};

class EndlessReReadTest : public CarouselTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndlessReReadTest, EndsAfterThePairThatSawTheEndWithoutAValue) {
  Answer("RD DM25", {"1", "2", "3", "4", "5", "6", "7", "8"});  // "8" from then on
  int seen = 0;
  OnRequest("RD DM25", [this, &seen] {
    if (++seen == 6) GetParam().end(screen);
  });
  EXPECT_EQ(carousel.ReadDataValue(kPort, DataWord::Levels), std::nullopt);
  // The third pair saw the end: no further request, and no wait either.
  EXPECT_EQ(Trace(), Join({Times(6, "RD DM25"), {"end"}}));
  EXPECT_TRUE(keyboard.AbortRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndlessReReadTest,
    ::testing::Values(EndCase{"Esc", [](console::FakeConsole& screen) { screen.TypeChar(27); }},
                      EndCase{"HangUp", [](console::FakeConsole& screen) { screen.RequestEnd(); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CarouselTest, OtherKeysDuringTheReReadAreCollectedAndTheReadingGoesOn) {
  Answer("RD DM25", {"1", "2", "3", "3"});
  screen.TypeChar('k');
  EXPECT_EQ(carousel.ReadDataValue(kPort, DataWord::Levels), 3);
  EXPECT_EQ(Requests(), Times(4, "RD DM25"));
  EXPECT_EQ(keyboard.KeyBuffer(), "k");
  EXPECT_FALSE(keyboard.AbortRequested());
}

// ---- Live fields ------------------------------------------------------------

class FieldTest : public CarouselTest {
 protected:
  static constexpr int kCursorColumn = 40, kCursorRow = 22;
  static constexpr int kLiftRow = 12, kShovelRow = 14, kPromptRow = 20;

  void SetUp() override {
    CarouselTest::SetUp();
    state.liftAnchor = Anchor{30, kLiftRow, 0};
    state.turnAnchor = Anchor{67, kLiftRow, 0};
    state.shovelAnchor = Anchor{30, kShovelRow, 0};
    state.promptAnchor = Anchor{27, kPromptRow, 0};
    screen.GotoXY(kCursorColumn, kCursorRow);
  }
  void ExpectCursorBack() {
    EXPECT_EQ(screen.WhereX(), kCursorColumn);
    EXPECT_EQ(screen.WhereY(), kCursorRow);
  }
};

struct LiftFieldCase {
  const char* reply;
  uint16_t value;
  const char* field;
};

class LiftFieldTest : public FieldTest, public ::testing::WithParamInterface<LiftFieldCase> {};

TEST_P(LiftFieldTest, ReadsTheLiftAndWritesItRightAligned) {
  const LiftFieldCase& c = GetParam();
  Answer("RD DM6", {c.reply});
  uint16_t position = 999;
  const int flushes = screen.Flushes();
  carousel.ShowLiftPosition(position);
  EXPECT_EQ(position, c.value);
  EXPECT_EQ(screen.At(30, kLiftRow, 5), c.field);
  EXPECT_EQ(screen.Row(kLiftRow), std::string(29, ' ') + c.field);  // nothing else written
  EXPECT_EQ(Requests(), Times(2, "RD DM6"));
  EXPECT_GT(screen.Flushes(), flushes);
  ExpectCursorBack();
}

INSTANTIATE_TEST_SUITE_P(Values, LiftFieldTest,
                         ::testing::Values(LiftFieldCase{"00123", 123, "  123"}, LiftFieldCase{"65535", 65535, "65535"},
                                           LiftFieldCase{"7", 7, "    7"}, LiftFieldCase{"0", 0, "    0"},
                                           // No value is shown as 0, as a failed reading always was.
                                           LiftFieldCase{"OK", 0, "    0"}),
                         [](const ::testing::TestParamInfo<LiftFieldCase>& test) {
                           return std::string("Reply") + test.param.reply;
                         });

TEST_F(FieldTest, TurnFieldShowsTheVariableWithoutAskingTheController) {
  for (const auto& [value, field] : {std::pair<uint16_t, const char*>{7, "    7"}, {65535, "65535"}, {310, "  310"}}) {
    carousel.ShowTurnPosition(value);
    EXPECT_EQ(screen.At(67, kLiftRow, 5), field);
    ExpectCursorBack();
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(FieldTest, ShovelFieldOverwritesItselfCompletely) {
  for (const auto& [shovel, field] :
       {std::pair<uint16_t, const char*>{1, "  OUT"}, {0, "   IN"}, {2, "  OUT"}, {0, "   IN"}}) {
    const int flushes = screen.Flushes();
    carousel.ShowShovelState(shovel);
    EXPECT_EQ(screen.At(30, kShovelRow, 5), field) << "state " << shovel;
    EXPECT_EQ(screen.Flushes(), flushes + 1);
    ExpectCursorBack();
  }
}

TEST_F(FieldTest, EchoWritesTheKeyButNotKeysWithoutCharacterOrTab) {
  state.LastKey = 'f';
  carousel.EchoMenuKey();
  EXPECT_EQ(screen.At(27, kPromptRow, 1), "f");
  ExpectCursorBack();
  for (char silent : {'\0', '\t'}) {
    const std::string before = screen.Transcript();
    state.LastKey = silent;
    carousel.EchoMenuKey();
    EXPECT_EQ(screen.At(27, kPromptRow, 1), "f") << "key " << int{silent};
    EXPECT_EQ(screen.Transcript(), before);
    ExpectCursorBack();
  }
  state.LastKey = 'B';
  carousel.EchoMenuKey();
  EXPECT_EQ(screen.At(27, kPromptRow, 1), "B");
}

TEST_F(FieldTest, AnchorFollowsItsLineAfterTheScreenScrolled) {
  screen.GotoXY(1, 10);
  screen.Write("      Actual Lift Position");
  console::NewLine(screen);
  state.liftAnchor = Anchor::AfterLine(screen, 30);
  screen.GotoXY(1, screen.Rows());
  for (int i = 0; i < 3; ++i) console::NewLine(screen);
  const int cursorRow = screen.WhereY(), cursorColumn = screen.WhereX();

  Answer("RD DM6", {"00123"});
  uint16_t position = 0;
  carousel.ShowLiftPosition(position);
  EXPECT_EQ(screen.Row(7), "      Actual Lift Position     123");
  EXPECT_EQ(screen.WhereX(), cursorColumn);
  EXPECT_EQ(screen.WhereY(), cursorRow);
}

TEST_F(FieldTest, AnchorWhoseLineScrolledOffWritesNothing) {
  state.liftAnchor = Anchor{30, 2, screen.ScrolledLines()};
  screen.GotoXY(1, screen.Rows());
  for (int i = 0; i < 5; ++i) console::NewLine(screen);
  const int cursorRow = screen.WhereY(), cursorColumn = screen.WhereX();
  const std::string before = screen.Transcript();

  Answer("RD DM6", {"321"});
  uint16_t position = 0;
  carousel.ShowLiftPosition(position);
  EXPECT_EQ(position, 321);  // still read: the menu's decisions use it
  EXPECT_EQ(screen.Transcript(), before);
  EXPECT_EQ(screen.WhereX(), cursorColumn);
  EXPECT_EQ(screen.WhereY(), cursorRow);
}

}  // namespace
}  // namespace carousel
