// The ready wait, the agreed readings and the first readings.
#include <gtest/gtest.h>

#include "carousel/carousel_test_support.h"
#include "carousel/register_map.h"
#include "console/keyboard.h"

namespace carousel {
namespace {

// ---- WaitReady ------------------------------------------------------------

struct ReadyCase {
  const char* name;
  // Each case is named by this field, so that a failing instance reports which case it was.
  std::vector<std::string> readyReplies;
  // What WaitReady must return for these replies.
  bool expected;
  // One entry per request, with the ticks waited before it in brackets: 14 for the first poll (8
  // before the poll plus 6 before its reading), 6 for each later poll and for the confirming read.
  std::vector<std::string> trace;
};

class WaitReadyTest : public CarouselTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(WaitReadyTest, PollsThenConfirms) {
  const ReadyCase& c = GetParam();
  // The replies are given in order and the last one repeats for every later read, so {"1"} answers
  // both the poll and the confirmation.
  Answer("RD 1915", c.readyReplies);
  EXPECT_EQ(carousel.WaitReady(), c.expected);
  // Waits: 3 units (8 ticks) before the poll, 2 (6 ticks) before each reading.
  EXPECT_EQ(Trace(), c.trace);
  // Polling alone, however long, never sets the stop.
  EXPECT_FALSE(keyboard.AbortRequested());
}

// Only an exact "1" counts as ready, so "10" is polled past. A "0" on the confirming read gives
// false at once, without polling again.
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
  // Esc arrives 1500 ms in. At 55 ms a tick the first poll goes out after 14 ticks (770 ms), and
  // each later poll 6 ticks (330 ms) after the one before.
  TypeAfter(27, 1500);
  EXPECT_FALSE(carousel.WaitReady());
  EXPECT_TRUE(keyboard.AbortRequested());
  // Polls go out at about 770, 1100 and 1430 ms; the Esc at 1500 ms ends the
  // fourth poll's wait, and nothing more is sent.
  EXPECT_EQ(Requests(), Times(3, "RD 1915"));
}

// ---- ReadDataValue --------------------------------------------------------

struct ValueCase {
  const char* name;
  // Replies to "RD DM25", with the last one repeated; two consecutive requests make one reading
  // pair.
  std::vector<std::string> replies;
  Reading expected;
  std::size_t transactions;  // frames on the line, retries included
};

class ReadDataValueTest : public CarouselTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ReadDataValueTest, TakesTheFirstOfTwoAgreeingReadings) {
  const ValueCase& c = GetParam();
  Answer("RD DM25", c.replies);
  EXPECT_EQ(carousel.ReadDataValue(DataWord::Levels), c.expected);
  // Retries of an error or an unanswered request count as frames too.
  EXPECT_EQ(Requests(), Times(static_cast<int>(c.transactions), "RD DM25"));
}

// A value is taken once two consecutive replies agree as text. So "5" then "05" costs a further
// pair although both parse to 5. "OK" agrees with itself but holds no digits, giving no value
// after just 2 frames.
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
  // The Esc is already pending, so the stop is seen before the first request.
  keyboard.RequestAbort();
  EXPECT_EQ(carousel.ReadDataValue(DataWord::LiftPosition), std::nullopt);
  EXPECT_TRUE(Requests().empty());
}

// Readings that never agree: only the operator can end the re-reading.
struct EndCase {
  const char* name;
  void (*end)(console::FakeConsole& screen);
};

class EndlessReReadTest : public CarouselTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndlessReReadTest, EndsAfterThePairThatSawTheEndWithoutAValue) {
  // The pairs (1,2), (3,4) and (5,6) all differ. Without the end, (7,8) and then (8,8) would
  // follow, giving 8 after ten requests.
  Answer("RD DM25", {"1", "2", "3", "4", "5", "6", "7", "8"});  // "8" from then on
  int seen = 0;
  OnRequest("RD DM25", [this, &seen] {
    // The sixth request closes the third pair; an Esc and a hang-up both set the stop.
    if (++seen == 6) GetParam().end(screen);
  });
  EXPECT_EQ(carousel.ReadDataValue(DataWord::Levels), std::nullopt);
  // The third pair saw the end: no further request, and no wait either.
  EXPECT_EQ(Trace(), Join({Times(6, "RD DM25"), {"end"}}));
  EXPECT_TRUE(keyboard.AbortRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndlessReReadTest,
    ::testing::Values(EndCase{"Esc", [](console::FakeConsole& screen) { screen.TypeChar(27); }},
                      EndCase{"HangUp", [](console::FakeConsole& screen) { screen.RequestEnd(); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CarouselTest, OtherKeysDuringTheReReadStayQueuedInOrderAndTheReadingGoesOn) {
  Answer("RD DM25", {"1", "2", "3", "3"});
  screen.TypeKey(console::KeyEvent{console::scan::kUp, 0, console::kShiftPressed});
  screen.TypeText("ks");
  // (1,2) differ and (3,3) agree, so the value is 3 after four requests; keys typed beforehand do
  // not stop the reading.
  EXPECT_EQ(carousel.ReadDataValue(DataWord::Levels), 3);
  EXPECT_EQ(Requests(), Times(4, "RD DM25"));
  // Keys other than Esc never enter the session's key buffer; they stay in the console's queue.
  EXPECT_EQ(keyboard.KeyBuffer(), "");
  EXPECT_FALSE(keyboard.AbortRequested());
  // For the menu's next key read, untouched.
  EXPECT_EQ(keyboard.ReadKeyEvent().scanCode, console::scan::kUp);
  EXPECT_TRUE(keyboard.ShiftHeld());
  EXPECT_EQ(screen.ReadKey(), 'k');
  EXPECT_EQ(screen.ReadKey(), 's');
}

TEST_F(CarouselTest, AnEscBehindOtherKeysEndsTheReReadAndLeavesThemQueued) {
  Answer("RD DM25", {"1", "2", "3", "4", "5", "6"});
  int seen = 0;
  OnRequest("RD DM25", [this, &seen] {
    // These keys are typed during the third request, the first of the second pair. The stop is
    // found before a fourth is sent, only the Esc is taken, and "a" and "b" stay queued.
    if (++seen == 3) screen.TypeText("a\x1b" "b");
  });
  EXPECT_EQ(carousel.ReadDataValue(DataWord::Levels), std::nullopt);
  EXPECT_EQ(Requests(), Times(3, "RD DM25")) << "not one request after the stop";
  EXPECT_TRUE(keyboard.AbortRequested());
  EXPECT_EQ(screen.PendingKeys(), 2);
}

// ---- First readings -------------------------------------------------------

struct ShovelCase {
  const char* relay13;
  uint16_t shovelState;
};

TEST_F(CarouselTest, FirstReadingsAreSingleReadingsInOrderAndTheShovelFromRelay13) {
  // Relay 13 must read exactly "1" for the shovel to be in (0). No answer, an error or "11" all
  // give 1, out.
  const ShovelCase cases[] = {{"1", 0}, {"0", 1}, {"", 1}, {"E1", 1}, {"11", 1}};
  for (const ShovelCase& c : cases) {
    Answer("RD DM80", {"00123"});
    Answer("RD DM6", {"70000"});
    Answer("RD 13", {c.relay13});
    Mark();
    carousel.TakeFirstReadings();
    SCOPED_TRACE(c.relay13);
    // An unanswered read is tried again by the link; the order is what counts.
    std::vector<std::string> distinct;
    // Collapses runs of the same request, so the retries of an unanswered read count once.
    for (const std::string& r : Requests()) {
      if (distinct.empty() || distinct.back() != r) distinct.push_back(r);
    }
    // The first frame is an RS on the turn drive relay, before any read.
    EXPECT_EQ(distinct, (std::vector<std::string>{"RS 1702", "RD DM80", "RD DM6", "RD 13"}));
    EXPECT_EQ(state.TurnPosition, 123);
    // 70000 does not fit the 16-bit word and ends up as 70000 − 65536 = 4464.
    EXPECT_EQ(state.LiftPosition, 70000 - 65536);
    EXPECT_EQ(state.ShovelState, c.shovelState);
  }
}

TEST_F(CarouselTest, FirstReadingsWithoutAnswersShowZeroAndTheShovelOut) {
  Answer("RD DM80", {""});
  Answer("RD DM6", {"E1"});
  // Seeded with 55 so that the zero is shown to be written, not left over.
  state.TurnPosition = state.LiftPosition = 55;
  carousel.TakeFirstReadings();
  EXPECT_EQ(state.TurnPosition, 0);
  EXPECT_EQ(state.LiftPosition, 0);
  // Relay 13 gets no answer set here, which counts as shovel out.
  EXPECT_EQ(state.ShovelState, 1);
}

}  // namespace
}  // namespace carousel
