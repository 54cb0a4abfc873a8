// The motion commands and test cycles, as the requests and waits they put on
// the line. In a trace "[k] " means k clock ticks passed before the request:
// a wait of 2 units is 6 ticks, 3 units 8 ticks, 10 units 20 ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "carousel/carousel_test_support.h"
#include "carousel/register_map.h"

namespace carousel {
namespace {

using hostlink::testing::RequestsFrom;
using Replies = std::map<std::string, std::vector<std::string>>;
using Lines = std::vector<std::string>;

/// One operation run against a scripted controller, and what it must send.
struct TraceCase {
  // Becomes the test's name suffix through CaseName, so every case needs a distinct name made of
  // letters and digits.
  const char* name;
  // Each request maps to the controller's successive replies for it. Answer makes the last reply
  // repeat for as long as the request keeps coming.
  Replies replies;
  // The "[k] " prefixes carry the clock ticks waited before each request, and the closing "end"
  // carries any final wait. The waits are therefore checked as strictly as the requests.
  Lines trace;
};

// gtest's name generator for the parameterised suites built on TraceCase.
std::string CaseName(const ::testing::TestParamInfo<TraceCase>& test) { return test.param.name; }

class TraceTest : public CarouselTest {
 protected:
  // The start time is passed on so that a suite can begin the virtual clock elsewhere in the day,
  // as NearMidnight does.
  explicit TraceTest(int64_t startMs = hostlink::kStartMs) : CarouselTest(startMs) {}
  // Requests are scripted in the map's sorted order. A later call for the same request replaces
  // its replies, which MoveTurnTest relies on to override its default position words.
  void Script(const Replies& replies) {
    for (const auto& [request, answers] : replies) Answer(request, answers);
  }
};

// ---- InitializeCarousel ---------------------------------------------------

class InitializeTest : public TraceTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(InitializeTest, SendsTheInitialisationSequence) {
  // Each case is compared whole with Trace(), ticks included. The 14 ticks before every ready poll
  // are the 3-unit wait (8 ticks) plus the poll's 2-unit wait (6 ticks). RD 3003 is read once,
  // without a confirming read: "1" adds WR DM0 2 and one more ready wait before ST 1901.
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

/// Each reply shown, with the requests sent before it was shown.
class ResetTest : public TraceTest {
 protected:
  // Runs the reset and records every reply handed to the callback, together with how many requests
  // had gone out by then. This shows that each reply is shown as soon as its step is answered, not
  // collected until the end.
  Lines Reset() {
    Lines shown;
    carousel.ResetCarousel([&](const std::string& reply) {
      // Requests() counts every frame since Mark, retries included, so a reply that needed four
      // tries shows a count four higher.
      shown.push_back(reply + " after " + std::to_string(Requests().size()));
    });
    return shown;
  }
};

// Each of the four commands is answered at once and shown after one request each. The end poll
// then reads RD 2 after a 6-tick wait each time, "0" and then "1", and neither poll reply is
// shown. The closing WR DM123 0 gives F4 as the seventh request.
TEST_F(ResetTest, ShowsItsFiveRepliesEachAsItComes) {
  Script({{"RS 1603", {"A0"}},
          {"ST 1600", {"B1"}},
          {"ST 1903", {"C2"}},
          {"ST 1902", {"D3"}},
          {"RD 2", {"0", "1"}},
          {"WR DM123 0", {"F4"}}});
  EXPECT_EQ(Reset(), (Lines{"A0 after 1", "B1 after 2", "C2 after 3", "D3 after 4", "F4 after 7"}));
  EXPECT_EQ(Trace(), (Lines{"RS 1603", "ST 1600", "ST 1903", "ST 1902", "[6] RD 2", "[6] RD 2", "WR DM123 0", "end"}));
}

// RS 1603 answers E2 on all four tries, so it is shown after 4. ST 1600's empty reply also takes
// four tries and is shown empty after 8. The unscripted ST 1903 and ST 1902 answer OK at 9 and 10,
// RD 2 gives "1" at once at 11, and the final write's OK comes at 12.
TEST_F(ResetTest, ShowsAnErrorAsItsTextAndAMissingAnswerAsNothing) {
  Script({{"RS 1603", {"E2"}}, {"ST 1600", {""}}, {"RD 2", {"1"}}});
  EXPECT_EQ(Reset(), (Lines{"E2 after 4", " after 8", "OK after 9", "OK after 10", "OK after 12"}));
}

// ---- MoveLift -------------------------------------------------------------

struct LiftCase {
  const char* name;
  // Safe pulls the shovel (timer 13, relay 1701) and the turn (timer 14, relay 1702) in before the
  // write, and afterwards puts out again only what it pulled in. Direct writes DM6 at once.
  LiftMode mode;
  Replies replies;
  // The relay 6902 poll reads every 8 ticks until it gives "0". One more immediate read must agree
  // before the restore steps and the two RD DM6 reads.
  Lines trace;
};

class MoveLiftTest : public TraceTest, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(MoveLiftTest, RetractsMovesRestoresAndReadsTheLiftBack) {
  const LiftCase& c = GetParam();
  Script(c.replies);
  // The lift word answers "01234". The returned 1234 shows that the result is parsed as a number,
  // leading zero and all, from the read after the move.
  Answer("RD DM6", {"01234"});
  // 4242 marks the session variable so that the last check can see MoveLift leave it untouched.
  state.LiftPosition = 4242;
  EXPECT_EQ(carousel.MoveLift(500, c.mode), 1234);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(state.LiftPosition, 4242);  // refreshed by the menu's next pass, not here
}

// A worked case, SafeWithShovelAndTurnOut: T13 reads "0" twice, so RS 1701 goes out and 20 ticks
// pass. T14 then reads "0" twice, so RS 1702 goes out and 26 ticks pass. Both timers then read "1"
// twice, the target is written, and after the poll the turn goes out (ST 1702). The shovel (ST
// 1701) follows 20 ticks later, and the lift is read 20 ticks after that.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveLiftTest,
    ::testing::Values(
        LiftCase{"SafeWithShovelAndTurnIn",
                 LiftMode::Safe,
                 {{"RD T13", {"1"}}, {"RD T14", {"1"}}, {"RD 6902", {"1", "0"}}},
                 {"RD T13", "RD T13", "RD T14", "RD T14", "[6] RD T13", "RD T13", "RD T14", "RD T14", "WR DM6 500",
                  "[8] RD 6902", "[8] RD 6902", "RD 6902", "RD DM6", "RD DM6", "end"}},
        LiftCase{"SafeWithShovelAndTurnOut",
                 LiftMode::Safe,
                 {{"RD T13", {"0", "0", "1"}}, {"RD T14", {"0", "0", "1"}}, {"RD 6902", {"0"}}},
                 {"RD T13", "RD T13", "RS 1701", "[20] RD T14", "RD T14", "RS 1702", "[26] RD T13", "RD T13", "RD T14",
                  "RD T14", "WR DM6 500", "[8] RD 6902", "RD 6902", "ST 1702", "[20] ST 1701", "[20] RD DM6", "RD DM6",
                  "end"}},
        LiftCase{"SafeWithOnlyTheTurnOut",
                 LiftMode::Safe,
                 {{"RD T13", {"1"}}, {"RD T14", {"0", "0", "0", "1"}}, {"RD 6902", {"0"}}},
                 {"RD T13", "RD T13", "RD T14", "RD T14", "RS 1702", "[26] RD T13", "RD T13", "RD T14", "[6] RD T13",
                  "RD T13", "RD T14", "RD T14", "WR DM6 500", "[8] RD 6902", "RD 6902", "ST 1702", "[20] RD DM6",
                  "RD DM6", "end"}},
        // Timer 14 is read only in passes in which timer 13 gave "1" twice.
        LiftCase{"SafeWaitsForTheShovelBeforeAskingTheTurn",
                 LiftMode::Safe,
                 {{"RD T13", {"1", "1", "0", "1", "0", "1"}}, {"RD T14", {"1"}}, {"RD 6902", {"0"}}},
                 {"RD T13", "RD T13", "RD T14", "RD T14", "[6] RD T13", "[6] RD T13", "RD T13", "[6] RD T13",
                  "RD T13", "RD T14", "RD T14", "WR DM6 500", "[8] RD 6902", "RD 6902", "RD DM6", "RD DM6", "end"}},
        // An error answer, read twice, is neither in nor out: the drive is
        // pulled in and put out again.
        LiftCase{"SafeTakesAnErrorAsNotIn",
                 LiftMode::Safe,
                 {{"RD T13", {"E1", "E1", "E1", "E1", "E1", "E1", "E1", "E1", "1"}}, {"RD T14", {"1"}}, {"RD 6902", {"0"}}},
                 Join({Times(8, "RD T13"),
                       {"RS 1701", "[20] RD T14", "RD T14", "[6] RD T13", "RD T13", "RD T14", "RD T14", "WR DM6 500",
                        "[8] RD 6902", "RD 6902", "ST 1701", "[20] RD DM6", "RD DM6", "end"}})},
        // A garbled reply can turn an out shovel's "0" into "1": readings are
        // taken once two agree, so the shovel is still pulled in.
        LiftCase{"SafeTakesAShovelReadingOnceTwoAgree",
                 LiftMode::Safe,
                 {{"RD T13", {"1", "0", "0", "0", "0", "1"}}, {"RD T14", {"1"}}, {"RD 6902", {"0"}}},
                 {"RD T13", "RD T13", "RD T13", "RD T13", "RS 1701", "[20] RD T14", "RD T14", "[6] RD T13",
                  "[6] RD T13", "RD T13", "RD T14", "RD T14", "WR DM6 500", "[8] RD 6902", "RD 6902", "ST 1701",
                  "[20] RD DM6", "RD DM6", "end"}},
        LiftCase{"Direct",
                 LiftMode::Direct,
                 {{"RD T13", {"0"}}, {"RD T14", {"0"}}, {"RD 6902", {"1", "1", "0"}}},
                 {"WR DM6 500", "[8] RD 6902", "[8] RD 6902", "[8] RD 6902", "RD 6902", "RD DM6", "RD DM6", "end"}},
        // One "not busy" amid "busy" is no end of the move: only two agreeing
        // readings let the turn and the shovel go out again.
        LiftCase{"ASingleNotBusyDoesNotEndTheLiftPoll",
                 LiftMode::Safe,
                 {{"RD T13", {"1"}}, {"RD T14", {"0", "0", "1"}}, {"RD 6902", {"1", "0", "1", "0", "0"}}},
                 {"RD T13", "RD T13", "RD T14", "RD T14", "RS 1702", "[26] RD T13", "RD T13", "RD T14", "RD T14",
                  "WR DM6 500", "[8] RD 6902", "[8] RD 6902", "RD 6902", "[8] RD 6902", "RD 6902", "ST 1702",
                  "[20] RD DM6", "RD DM6", "end"}}),
    [](const ::testing::TestParamInfo<LiftCase>& test) { return std::string(test.param.name); });

// ---- MoveLiftToPair -------------------------------------------------------

struct PairCase {
  const char* name;
  LiftPair pair;
  PairEnd end;
  // Data words loaded into the scripted controller. Word 6 is the lift's current position; the
  // others are the pair's base, distance or pitch words.
  std::map<uint16_t, uint16_t> words;
  // Goes into state.Levels. Only the cassette-top cases show it changing the target.
  uint16_t levels;
  std::vector<std::string> timer14;  // successive replies, the last one stays
  std::vector<uint16_t> reads;       // data words read, in order (each twice)
  Lines next;                        // the two requests after the reads
  // The value expected in the WR DM6 request, and the lift expected from the read-back.
  uint16_t target;
};
// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class MoveLiftToPairTest : public TraceTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(MoveLiftToPairTest, ModeByThePartnerPositionAndTimer14) {
  const PairCase& c = GetParam();
  for (const auto& [word, value] : c.words) controller.SetWord(word, value);
  // Decides between the direct and the safe path when the lift stands at the other end. A single
  // "0" sends the move the safe way at once, while "in" counts only when two readings agree.
  Answer("RD T14", c.timer14);
  state.Levels = c.levels;
  const LiftMove move = carousel.MoveLiftToPair(c.pair, c.end);

  Lines expected;
  // Each data word is read twice in a row: the agreeing pair that an agreed read needs.
  for (uint16_t word : c.reads) {
    expected.push_back("RD DM" + std::to_string(word));
    expected.push_back("RD DM" + std::to_string(word));
  }
  expected.insert(expected.end(), c.next.begin(), c.next.end());
  const Lines requests = Requests();
  // Checked first so that the slice below cannot run past the end of the requests.
  ASSERT_GE(requests.size(), expected.size());
  // Only the prefix is compared, because after the path is chosen the rest is the MoveLift
  // sequence that the cases above trace in full.
  EXPECT_EQ(Lines(requests.begin(), requests.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_NE(std::find(requests.begin(), requests.end(), "WR DM6 " + std::to_string(c.target)), requests.end());
  // The controller's lift word follows the write: the move reads its target back.
  EXPECT_TRUE(move.sent);
  EXPECT_EQ(move.lift, c.target);
}

// Transfer reads its base (22), then the lift (6), then the distance (26).
const std::vector<uint16_t> kTransferReads{22, 6, 26};
const std::vector<uint16_t> kBottomReads{20, 6, 21};
// The top pair reads the pitch word 23 between the lift and the distance 21.
const std::vector<uint16_t> kTopReads{20, 6, 23, 21};
// The safe path starts with two shovel timer reads. No turn timer read comes before them, because
// the lift is not at the other end.
const Lines kSafeFromElsewhere{"RD T13", "RD T13"};
constexpr LiftPair kTransfer = LiftPair::Transfer, kBottom = LiftPair::CassetteBottom, kTop = LiftPair::CassetteTop;
constexpr PairEnd kLower = PairEnd::Lower, kUpper = PairEnd::Upper;

// Worked targets: the transfer upper end is base plus distance (1000 + 500 = 1500). The top lower
// end is base + (levels − 1) × pitch: 200 + 20 × 250 = 5200, 200 with one level, and 200 − 250
// wrapping to 65486 with none. The upper end adds the distance. The target wraps (65500 + 100
// gives 64), but the partner check does not: lift 64 is not taken to stand at 65500 + 100, nor
// lift 250 at 65486 + 300.
INSTANTIATE_TEST_SUITE_P(
    Pairs, MoveLiftToPairTest,
    ::testing::Values(
        PairCase{"HigherFromLowerDirect", kTransfer, kUpper, {{22, 1000}, {6, 1000}, {26, 500}}, 21, {"1"},
                 kTransferReads, {"RD T14", "RD T14", "WR DM6 1500"}, 1500},
        PairCase{"HigherOneAwaySafe", kTransfer, kUpper, {{22, 1000}, {6, 1001}, {26, 500}}, 21, {"1"},
                 kTransferReads, kSafeFromElsewhere, 1500},
        PairCase{"HigherTurnOutSafe", kTransfer, kUpper, {{22, 1000}, {6, 1000}, {26, 500}}, 21, {"0", "0", "1"},
                 kTransferReads, {"RD T14", "RD T13"}, 1500},
        // A single "in" of the turn is not enough to skip pulling it in.
        PairCase{"HigherWithOneTurnInReadingSafe", kTransfer, kUpper, {{22, 1000}, {6, 1000}, {26, 500}}, 21,
                 {"1", "0", "0", "1"}, kTransferReads, {"RD T14", "RD T14", "RD T13"}, 1500},
        PairCase{"LowerFromHigherDirect", kTransfer, kLower, {{22, 1000}, {6, 1500}, {26, 500}}, 21, {"1"},
                 kTransferReads, {"RD T14", "RD T14", "WR DM6 1000"}, 1000},
        PairCase{"LowerPartnerSumDoesNotWrap", kTransfer, kLower, {{22, 65500}, {6, 64}, {26, 100}}, 21, {"1"},
                 kTransferReads, kSafeFromElsewhere, 65500},
        PairCase{"HigherTargetWraps", kTransfer, kUpper, {{22, 65500}, {6, 65500}, {26, 100}}, 21, {"1"},
                 kTransferReads, {"RD T14", "RD T14", "WR DM6 64"}, 64},
        PairCase{"LowerBottomDirect", kBottom, kLower, {{20, 200}, {6, 500}, {21, 300}}, 21, {"1"}, kBottomReads,
                 {"RD T14", "RD T14", "WR DM6 200"}, 200},
        PairCase{"UpperBottomDirect", kBottom, kUpper, {{20, 200}, {6, 200}, {21, 300}}, 21, {"1"}, kBottomReads,
                 {"RD T14", "RD T14", "WR DM6 500"}, 500},
        PairCase{"UpperBottomElsewhere", kBottom, kUpper, {{20, 200}, {6, 0}, {21, 300}}, 21, {"1"}, kBottomReads,
                 kSafeFromElsewhere, 500},
        PairCase{"LowerTopWithOneLevelIsTheBottom", kTop, kLower, {{20, 200}, {6, 500}, {23, 250}, {21, 300}}, 1,
                 {"1"}, kTopReads, {"RD T14", "RD T14", "WR DM6 200"}, 200},
        PairCase{"LowerTopWithNoLevelsWraps", kTop, kLower, {{20, 200}, {6, 250}, {23, 250}, {21, 300}}, 0, {"1"},
                 kTopReads, kSafeFromElsewhere, 65486},
        PairCase{"UpperTopDirect", kTop, kUpper, {{20, 200}, {6, 5200}, {23, 250}, {21, 300}}, 21, {"1"}, kTopReads,
                 {"RD T14", "RD T14", "WR DM6 5500"}, 5500}),
    [](const auto& test) { return std::string(test.param.name); });

// A word that could not be read makes no position: the lift is not sent, and
// nothing is pulled in for it either.
struct UnreadCase {
  const char* name;
  LiftPair pair;
  PairEnd end;
  uint16_t word;  // answered with an error; 0 for none
  // Levels as the session holds them. No value means the count was not read when the menu started,
  // and then no top position can be made.
  Reading levels;
};
// Lets gtest print a failing case by its name.
void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

class MoveLiftToPairWithoutAValue : public TraceTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(MoveLiftToPairWithoutAValue, SendsNoTargetAndPullsNothingIn) {
  const UnreadCase& c = GetParam();
  // All six words read 300, so only the chosen word fails.
  for (uint16_t word : std::initializer_list<uint16_t>{6, 20, 21, 22, 23, 26}) controller.SetWord(word, 300);
  // The error answer repeats on every try, so the agreed read of that word gives no value.
  if (c.word != 0) Answer("RD DM" + std::to_string(c.word), {"E1"});
  state.Levels = c.levels;
  EXPECT_FALSE(carousel.MoveLiftToPair(c.pair, c.end).sent);
  // Every request is a data word read: no timer read, pull-in or write follows a failed read.
  for (const std::string& r : Requests()) EXPECT_EQ(r.rfind("RD DM", 0), 0u) << r;
  // The move did read before giving up, so the empty result does not come from sending nothing at
  // all.
  EXPECT_FALSE(Requests().empty());
}

// The last two cases fail with every word readable: the unknown level count alone stops the top
// pair.
INSTANTIATE_TEST_SUITE_P(
    Words, MoveLiftToPairWithoutAValue,
    ::testing::Values(UnreadCase{"LowerTransferBase", kTransfer, kLower, 22, 21},
                      UnreadCase{"HigherTransferDistance", kTransfer, kUpper, 26, 21},
                      UnreadCase{"LowerBottomBase", kBottom, kLower, 20, 21},
                      UnreadCase{"UpperBottomDistance", kBottom, kUpper, 21, 21},
                      UnreadCase{"LowerTopPitch", kTop, kLower, 23, 21},
                      UnreadCase{"UpperTopBase", kTop, kUpper, 20, 21},
                      UnreadCase{"LowerTopLevelsUnreadAtStartUp", kTop, kLower, 0, std::nullopt},
                      UnreadCase{"UpperTopLevelsUnreadAtStartUp", kTop, kUpper, 0, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

// Only the lift word fails. The pair's words still make the target 1000 + 500, and an unreadable
// lift counts as standing elsewhere.
TEST_F(TraceTest, UnreadableLiftIsNotAtThePartnerSoTheMoveIsSafe) {
  controller.SetWord(22, 1000);
  controller.SetWord(26, 500);
  Answer("RD DM6", {"E1"});
  const LiftMove move = carousel.MoveLiftToPair(LiftPair::Transfer, PairEnd::Upper);
  // Twelve requests: 22 read twice, DM6 twice with four tries each, and 26 twice. What follows is
  // the move itself.
  const Lines after = RequestsFrom(Requests(), 12);  // 22, 6 (four tries each), 26
  ASSERT_GE(after.size(), 3u);
  // The safe path opens with the shovel timer; the turn timer is not asked first.
  EXPECT_EQ(after[0], "RD T13");
  EXPECT_TRUE(move.sent);
  EXPECT_EQ(move.lift, std::nullopt);  // still unreadable afterwards
  // The target is written exactly once, so the unreadable lift neither stops the move nor repeats
  // it.
  EXPECT_EQ(std::count(after.begin(), after.end(), "WR DM6 1500"), 1);
}

// ---- LiftUp / LiftDown ----------------------------------------------------

struct StepCase {
  // Chooses LiftUp when true and LiftDown when false.
  bool up;
  const char* reading;
  uint16_t step;
  // The target expected in the write, which is also the return value.
  uint16_t written;
};

class LiftStepTest : public TraceTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(LiftStepTest, ReadsStepsAndWritesWithoutWaiting) {
  const StepCase& c = GetParam();
  Answer("RD DM6", {c.reading});
  // Worked: down 1000 by 200 writes 800. Down 15 by 20 stops at 0 instead of wrapping, just as
  // down 20 by 20 lands on 0. Up 65500 by 200 stops at 65535.
  EXPECT_EQ(c.up ? carousel.LiftUp(c.step) : carousel.LiftDown(c.step), c.written);
  // Two agreeing reads of the lift, then the write, with no wait anywhere in the trace.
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
                           // Builds names such as Down15By20 or Up65500By200. Each must be
                           // distinct, so no two cases may share direction, reading and step.
                           return std::string(test.param.up ? "Up" : "Down") + test.param.reading + "By" +
                                  std::to_string(test.param.step);
                         });

TEST_F(TraceTest, LiftStepsWithAnUnreadableLiftWriteNothing) {
  // An error, an empty reply and a bare OK all carry no number, so each must leave the lift
  // without a value.
  for (const char* reply : {"E1", "", "OK"}) {
    for (bool up : {true, false}) {
      // Answer replaces the previous pass's reply for the lift word.
      Answer("RD DM6", {reply});
      // Restarts the record so that each pass's requests are checked on their own.
      Mark();
      EXPECT_EQ(up ? carousel.LiftUp(20) : carousel.LiftDown(20), std::nullopt);
      const Lines sent = Requests();
      EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& r) { return r.rfind("WR", 0) == 0; }),
                0)
          << (up ? "up" : "down") << " on \"" << reply << '"';
    }
  }
}

// ---- MoveTurn -------------------------------------------------------------

struct TurnCase {
  const char* name;
  TurnMode mode;
  Replies replies;
  Lines trace;
  // The expected TurnPosition. 777 means the move left it as the test set it.
  uint16_t turnPosition;
};

class MoveTurnTest : public TraceTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(MoveTurnTest, SendsTheTurnSequence) {
  const TurnCase& c = GetParam();
  // Words 80, 81 and 82 answer 180, 181 and 182. TurnPosition then shows which word the move
  // loaded: 80 after the turn goes in or for Slot1, 81 for Slot2, 82 after it goes out.
  Script({{"RD DM80", {"180"}}, {"RD DM81", {"181"}}, {"RD DM82", {"182"}}});
  // A case's own replies override these defaults, as Slot2WithAnUnreadablePosition does for word
  // 81.
  Script(c.replies);
  // 777 is a value no position word gives here, so finding it afterwards shows the position was
  // kept.
  state.TurnPosition = 777;
  carousel.MoveTurn(c.mode);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(state.TurnPosition, c.turnPosition);
}

// Every move reads the shovel timer twice, and twice more after 6 ticks. The toggle then reads
// timer 14 twice and acts only when both readings agree: "1" sends ST 1702 and "0" sends RS 1702.
// The slot moves pull the turn in, wait for relay 6901 to read "0" twice, then write DM50. Every
// move ends with an 8-tick wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTurnTest,
    ::testing::Values(
        TurnCase{"ToggleOut",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"1"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RD T14", "RD T14", "ST 1702", "RD DM82", "RD DM82",
                  "[8] end"},
                 182},
        TurnCase{"ToggleIn",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"0"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RD T14", "RD T14", "RS 1702", "RD DM80", "RD DM80",
                  "[8] end"},
                 180},
        // Only the answers "1" and "0" command the turn; each error reading is tried four times.
        TurnCase{"ToggleOnErrorCommandsNothing",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"E1"}}},
                 Join({{"RD T13", "RD T13", "[6] RD T13", "RD T13"}, Times(8, "RD T14"), {"[8] end"}}),
                 777},
        TurnCase{"ToggleWhenTheSecondReadingIsNotOffCommandsNothing",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"0", "1"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RD T14", "RD T14", "[8] end"},
                 777},
        // The turn goes out only on two "in" readings in a row.
        TurnCase{"ToggleOnASingleInReadingCommandsNothing",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"1", "0", "1"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RD T14", "RD T14", "RD T14", "[8] end"},
                 777},
        TurnCase{"Slot1",
                 TurnMode::Slot1,
                 {{"RD T13", {"1"}}, {"RD 6901", {"1", "0"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RS 1702", "[6] RD 6901", "[6] RD 6901", "RD 6901",
                  "WR DM50 72", "RD DM80", "RD DM80", "[8] end"},
                 180},
        TurnCase{"Slot2",
                 TurnMode::Slot2,
                 {{"RD T13", {"1"}}, {"RD 6901", {"0"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RS 1702", "[6] RD 6901", "RD 6901", "WR DM50 79",
                  "RD DM81", "RD DM81", "[8] end"},
                 181},
        // A single "free" amid "busy" does not end the wait for the turn axis.
        TurnCase{"Slot2AfterASingleFreeReading",
                 TurnMode::Slot2,
                 {{"RD T13", {"1"}}, {"RD 6901", {"0", "1", "0"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RS 1702", "[6] RD 6901", "RD 6901", "[6] RD 6901",
                  "RD 6901", "WR DM50 79", "RD DM81", "RD DM81", "[8] end"},
                 181},
        // A turn position that could not be read leaves the last known one.
        TurnCase{"Slot2WithAnUnreadablePosition",
                 TurnMode::Slot2,
                 {{"RD T13", {"1"}}, {"RD 6901", {"0"}}, {"RD DM81", {"OK"}}},
                 {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RS 1702", "[6] RD 6901", "RD 6901", "WR DM50 79",
                  "RD DM81", "RD DM81", "[8] end"},
                 777},
        TurnCase{"ToggleOutWithAnErrorForThePosition",
                 TurnMode::Toggle,
                 {{"RD T13", {"1"}}, {"RD T14", {"1"}}, {"RD DM82", {"E1"}}},
                 Join({{"RD T13", "RD T13", "[6] RD T13", "RD T13", "RD T14", "RD T14", "ST 1702"},
                       Times(8, "RD DM82"), {"[8] end"}}),
                 777},
        TurnCase{"ShovelOutIsPulledInAndPutOutAgain",
                 TurnMode::Toggle,
                 {{"RD T13", {"0", "0", "0", "1"}}, {"RD T14", {"1"}}},
                 {"RD T13", "RD T13", "RS 1701", "[26] RD T13", "[6] RD T13", "RD T13", "RD T14", "RD T14", "ST 1702",
                  "RD DM82", "RD DM82", "[8] ST 1701", "end"},
                 182}),
    [](const ::testing::TestParamInfo<TurnCase>& test) { return std::string(test.param.name); });

// ---- StepTurn -------------------------------------------------------------

struct TurnStepCase {
  const char* name;
  TurnStep step;
  uint16_t from, to;
  // The whole DM50 request expected once the axis is free.
  const char* write;
};
// Lets gtest print a failing case by its name.
void PrintTo(const TurnStepCase& c, std::ostream* os) { *os << c.name; }

class StepTurnTest : public TraceTest, public ::testing::WithParamInterface<TurnStepCase> {};

TEST_P(StepTurnTest, CountsModuloTheWordAfterTheAxisIsFree) {
  const TurnStepCase& c = GetParam();
  // A single "free" among "busy" is not taken: the axis is free on two in a row.
  Answer("RD 6901", {"1", "0", "1", "0", "0"});
  state.TurnPosition = c.from;
  screen.TypeChar('x', clock.NowMs() + 1);  // typed during the poll: left for the menu's flush
  EXPECT_TRUE(carousel.StepTurn(c.step));
  // Five polls are needed: "1", "0", "1", "0", "0". Only the last two agree on free, and then the
  // step's single write goes out.
  EXPECT_EQ(Requests(), (Lines{"RD 6901", "RD 6901", "RD 6901", "RD 6901", "RD 6901", c.write}));
  // TurnPosition counts modulo 65536: in from 0 gives 65535, and out from 65535 gives 0.
  EXPECT_EQ(state.TurnPosition, c.to);
}

// Out writes 52 to DM50; in writes 53.
INSTANTIATE_TEST_SUITE_P(Steps, StepTurnTest,
                         ::testing::Values(TurnStepCase{"InAtZero", TurnStep::In, 0, 65535, "WR DM50 53"},
                                           TurnStepCase{"In", TurnStep::In, 10, 9, "WR DM50 53"},
                                           TurnStepCase{"OutAtTop", TurnStep::Out, 65535, 0, "WR DM50 52"},
                                           TurnStepCase{"Out", TurnStep::Out, 10, 11, "WR DM50 52"}),
                         [](const auto& test) { return std::string(test.param.name); });

/// The time of day moves in ticks of about 55 ms.
constexpr int64_t kTickMs = 55;

TEST_F(TraceTest, StepTurnGivesUpAfterFiveSecondsWithoutWriting) {
  // Relay 6901 stays busy, so the step can end only by running out of patience.
  Answer("RD 6901", {"1"});
  state.TurnPosition = 40;
  const int64_t start = clock.NowMs();
  EXPECT_FALSE(carousel.StepTurn(TurnStep::Out));
  EXPECT_EQ(state.TurnPosition, 40);
  // The clock moves in ticks, so giving up may come up to one tick short of the full 5000 ms.
  EXPECT_GE(clock.NowMs() - start, kTurnStepPatienceMs - kTickMs);
  EXPECT_LT(clock.NowMs() - start, kTurnStepPatienceMs + 1000);
  // Only polls went out: the step was never written.
  for (const std::string& r : Requests()) EXPECT_EQ(r, "RD 6901");
}

TEST_F(TraceTest, StepTurnEndsOnEsc) {
  Answer("RD 6901", {"1"});
  state.TurnPosition = 40;
  const int64_t start = clock.NowMs();
  // Esc comes 100 ms in, well inside the 5 s patience.
  TypeAfter(27, 100);
  EXPECT_FALSE(carousel.StepTurn(TurnStep::In));
  for (const std::string& r : Requests()) EXPECT_EQ(r, "RD 6901");
  EXPECT_EQ(state.TurnPosition, 40);
  // The stop stays requested after StepTurn returns, for its caller to act on.
  EXPECT_TRUE(keyboard.AbortRequested());
  // Esc ends the wait at the next poll, long before the patience runs out.
  EXPECT_LT(clock.NowMs() - start, 1000);
}

class NearMidnight : public TraceTest {
 protected:
  // Starts the virtual clock 2000 ms before 24 hours, so the 5 s patience runs across the day's
  // end.
  NearMidnight() : TraceTest(24LL * 3600 * 1000 - 2000) {}
};

TEST_F(NearMidnight, StepTurnGivesUpAcrossMidnight) {
  Answer("RD 6901", {"1"});
  const int64_t start = clock.NowMs();
  EXPECT_FALSE(carousel.StepTurn(TurnStep::Out));
  // The same bounds as on a plain day: crossing the day's end neither cuts the wait short nor
  // stretches it.
  EXPECT_GE(clock.NowMs() - start, kTurnStepPatienceMs - kTickMs);
  EXPECT_LT(clock.NowMs() - start, kTurnStepPatienceMs + 1000);
}

// ---- Test steps and single toggles -----------------------------------------

struct TestStepCase {
  const char* name;
  // A member function pointer, so each case names the Carousel method it runs.
  void (Carousel::*step)();
  Replies replies;
  Lines trace;
  // The expected ShovelState; 9 means untouched.
  uint16_t shovelState;
};

class TestStepTest : public TraceTest, public ::testing::WithParamInterface<TestStepCase> {};

// A test step reverses a drive only at an end; a toggle decides on one timer.
TEST_P(TestStepTest, TheEndTimersDecideTheDrive) {
  const TestStepCase& c = GetParam();
  Script(c.replies);
  // 9 is not a state any of these steps writes. Finding it afterwards shows that the swap steps
  // and a travelling shovel leave ShovelState alone.
  state.ShovelState = 9;
  (carousel.*c.step)();
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(state.ShovelState, c.shovelState);
}

// ToggleShovel reads timer 13 once: "1" sends ST 1701 and sets state 1, "0" sends RS 1701 and sets
// 0. ShovelTestStep goes out on "1" and goes in only when timer 13 reads "0" and timer 12 reads
// "1"; it sends nothing when both read "0". The swap steps do the same on timers 17 and 16 with
// relay 1912. Test steps end with a 6-tick wait; toggles end with none.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestStepTest,
    ::testing::Values(
        TestStepCase{"ToggleShovelOut", &Carousel::ToggleShovel, {{"RD T13", {"1"}}}, {"RD T13", "ST 1701", "end"}, 1},
        TestStepCase{"ToggleShovelIn", &Carousel::ToggleShovel, {{"RD T13", {"0"}}}, {"RD T13", "RS 1701", "end"}, 0},
        TestStepCase{"ToggleSwapSet", &Carousel::ToggleSwap, {{"RD T17", {"1"}}}, {"RD T17", "ST 1912", "end"}, 9},
        TestStepCase{"ToggleSwapReset", &Carousel::ToggleSwap, {{"RD T17", {"0"}}}, {"RD T17", "RS 1912", "end"}, 9},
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
  // The trace of a single step, including the step's closing wait on "end".
  Lines oneStep;
};

class CycleTest : public TraceTest, public ::testing::WithParamInterface<CycleCase> {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // Every timer reads "1" and word 82 answers, so each step sends its drive out and the turn
    // step reloads its position.
    Script({{"RD T13", {"1"}}, {"RD T14", {"1"}}, {"RD T17", {"1"}}, {"RD DM82", {"182"}}});
  }
  // After a cycle the typed keys are gone: none in the buffer, none pending on the console, and no
  // stop left requested.
  void ExpectFlushed() {
    EXPECT_TRUE(keyboard.KeyBuffer().empty());
    EXPECT_FALSE(keyboard.AbortRequested());
    EXPECT_EQ(screen.PendingKeys(), 0);
  }
};

TEST_P(CycleTest, KeyAlreadyCollectedRunsExactlyOneStep) {
  screen.TypeChar('x');
  // The key is already in the keyboard's buffer when the cycle starts. The cycle still runs its
  // step once and then ends.
  ASSERT_EQ(keyboard.PollKeyboard(), 'x');
  (carousel.*GetParam().cycle)();
  EXPECT_EQ(Trace(), GetParam().oneStep);
  ExpectFlushed();
}

// Keys still waiting on the console also end the cycle after one step, and both keys are flushed.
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
  // More than two steps' worth of requests shows the cycle kept going until the Esc at 2 s.
  EXPECT_GT(Requests().size(), 2 * stepLength);
  // Unlike an Esc inside a single operation, the cycle's Esc is cleared, so the stop does not
  // reach the menu.
  ExpectFlushed();
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, CycleTest,
    ::testing::Values(
        CycleCase{"Shovel", &Carousel::ShovelTest, {"RD T13", "ST 1701", "[6] end"}},
        CycleCase{"Turn", &Carousel::TurnTest,
                  {"RD T13", "RD T13", "[6] RD T13", "RD T13", "RD T14", "RD T14", "ST 1702", "RD DM82", "RD DM82",
                   "[8] end"}},
        CycleCase{"Swap", &Carousel::SwapTest, {"RD T17", "ST 1912", "[6] end"}}),
    [](const ::testing::TestParamInfo<CycleCase>& test) { return std::string(test.param.name); });

TEST_F(TraceTest, ShovelCycleDrivesBackAndForthUntilAKey) {
  // In, then out at each later reading: out, in, in ...
  Script({{"RD T13", {"1", "0"}}, {"RD T12", {"1"}}});
  // Steps take 6 ticks (about 330 ms); a key at 800 ms arrives in the third.
  TypeAfter('k', 800);
  carousel.ShovelTest();
  // Worked: the first step reads "1" and sends ST 1701. Each later step reads timer 13 "0" and
  // timer 12 "1" and sends RS 1701. The steps end near 330, 660 and 990 ms, so the key at 800 ms
  // ends the cycle after the third step.
  EXPECT_EQ(Trace(), (Lines{"RD T13", "ST 1701", "[6] RD T13", "RD T12", "RS 1701", "[6] RD T13", "RD T12", "RS 1701",
                            "[6] end"}));
  // The last step drove the shovel in, so ShovelState is 0.
  EXPECT_EQ(state.ShovelState, 0);
  // The key 'k' is flushed when the cycle ends.
  EXPECT_TRUE(keyboard.KeyBuffer().empty());
}

// ---- Esc in the middle of an operation ----------------------------------

TEST_F(TraceTest, EscDuringTheLiftPollSkipsTheRestAndReadsNoLift) {
  // The shovel and the turn each read "out" twice and are pulled in, then read "in". Relay 6902
  // stays busy, so only Esc can end the lift poll.
  Script({{"RD T13", {"0", "0", "1"}}, {"RD T14", {"0", "0", "1"}}, {"RD 6902", {"1"}}, {"RD DM6", {"500"}}});
  // Esc arrives 1 s after the target goes out, while the lift poll is running.
  OnRequest("WR DM6 500", [this] { TypeAfter(27, 1000); });
  // No value: a halted move does not read the lift back.
  EXPECT_EQ(carousel.MoveLift(500, LiftMode::Safe), std::nullopt);
  const Lines sent = Requests();
  // The poll is cut short; the turn and the shovel are not put out again and
  // the lift is not read.
  ASSERT_GE(sent.size(), 2u);
  // The last request is the busy poll that Esc cut short.
  EXPECT_EQ(sent.back(), "RD 6902");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST 1702"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST 1701"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "RD DM6"), 0);
  EXPECT_TRUE(keyboard.AbortRequested());  // the menu ends the session on it
}

TEST_F(TraceTest, EscDuringTheTurnPollSendsNoTurnCommandAndKeepsThePosition) {
  // The shovel and then the turn are pulled in, after which relay 6901 stays busy until the Esc 1
  // s after RS 1702.
  Script({{"RD T13", {"0", "0", "1"}}, {"RD 6901", {"1"}}, {"RD DM81", {"181"}}});
  OnRequest("RS 1702", [this] { TypeAfter(27, 1000); });
  state.TurnPosition = 777;
  carousel.MoveTurn(TurnMode::Slot2);
  const Lines sent = Requests();
  EXPECT_EQ(sent.back(), "RD 6901");
  // No slot write goes out.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "WR DM50 79"), 0);
  // The shovel that was pulled in is not put out again.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ST 1701"), 0);
  // No position word was loaded, so the turn position keeps its old value.
  EXPECT_EQ(state.TurnPosition, 777);
  // The stop stays requested, as it does for a halted lift move.
  EXPECT_TRUE(keyboard.AbortRequested());
}

}  // namespace
}  // namespace carousel
