// The line policy over the in-memory transport: bytes arrive at chosen
// instants of a manual clock, so the reply rules are checked to the
// millisecond without a device and without sleeping.
#include "serial/policy/reply_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/testing/fake_transport_test_support.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadBytes = 50;

Instant At(int ms) { return ManualLineClock::At(ms); }

/// The policy over a fake transport whose clock starts at 0 ms.
class FakeLine : public testing::Test {
 protected:
  FakeLine() {
    auto owned = std::make_unique<FakeTransport>(clock_);
    wire_ = owned.get();
    line_ = std::make_unique<ReplyLine>(std::move(owned), wire_->Stop(), clock_);
  }

  /// A read of the link's size and time-out; the millisecond it ended goes to `endMs`.
  std::string Read(int64_t& endMs, Millis timeout = 55ms) {
    std::string got = line_->Read(kReadBytes, timeout);
    endMs = clock_.Ms();
    return got;
  }
  std::string Read(Millis timeout = 55ms) { return line_->Read(kReadBytes, timeout); }

  ManualLineClock clock_;
  FakeTransport* wire_;
  std::unique_ptr<ReplyLine> line_;
};

struct Arrival {
  int ms;
  std::string bytes;
};

/// One byte of `text` every `everyMs`, the first at `firstMs`.
std::vector<Arrival> Paced(const std::string& text, int firstMs, int everyMs) {
  std::vector<Arrival> arrivals;
  for (std::size_t i = 0; i < text.size(); ++i) {
    arrivals.push_back({firstMs + static_cast<int>(i) * everyMs, std::string(1, text[i])});
  }
  return arrivals;
}

struct ReadCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::string bytes;
  int endMs;
};

class ReadEnd : public FakeLine, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadEnd, FollowsTheGraceAndTheGapBetweenBytes) {
  for (const Arrival& arrival : GetParam().arrivals) wire_->Arrive(arrival.bytes, At(arrival.ms));
  int64_t endMs = -1;
  EXPECT_EQ(Read(endMs), GetParam().bytes);
  EXPECT_EQ(endMs, GetParam().endMs);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ReadEnd,
    testing::Values(
        ReadCase{"AReplyInTimeEndsTheReadAtItsCrLf", {{12, "CC\r\n"}}, "CC\r\n", 12},
        ReadCase{"SilenceWaitsTheTimeOutAndTheGrace", {}, "", 75},
        ReadCase{"AReplyJustAfterTheTimeOutIsTheAnswer", {{56, "OK\r\n"}}, "OK\r\n", 56},
        ReadCase{"AReplyAtTheGracesEndIsStillTheAnswer", {{75, "1\r\n"}}, "1\r\n", 75},
        ReadCase{"AReplyAfterTheGraceIsNotWaitedFor", {{76, "1\r\n"}}, "", 75},
        // 1200 baud: a byte every 9 ms, the reply still arriving at 55 ms.
        ReadCase{"ASlowReplyIsReadToItsEnd", Paced("02000\r\n", 40, 9), "02000\r\n", 94},
        // A USB adapter's latency timer: bursts 16 ms apart.
        ReadCase{"BurstsOfOneReplyAreJoined", {{45, "020"}, {61, "00"}, {77, "\r\n"}}, "02000\r\n", 77},
        ReadCase{"AReplyThatStopsEndsWithTheGraceNotWithItsLastByte", {{40, "020"}}, "020", 75},
        ReadCase{"AReplyThatStopsLateEndsOneGapAfterItsLastByte", {{70, "02"}, {96, "000\r\n"}}, "02", 95},
        ReadCase{"AnOverlongReplyFillsTheRead", {{5, std::string(60, 'A')}}, std::string(50, 'A'), 5},
        ReadCase{"AFastEndlessStreamEndsWithAFullRead", Paced(std::string(80, 'x'), 0, 1), std::string(50, 'x'),
                 49},
        ReadCase{"ASlowEndlessStreamEndsAtTheLongestRead", Paced(std::string(80, 'x'), 0, 20), std::string(31, 'x'),
                 600},
        // What follows a reply's CR LF is not part of it.
        ReadCase{"BytesBehindTheCrLfStayOut", {{10, "1\r\n0\r\n"}}, "1\r\n", 10},
        ReadCase{"ARepliedCrLfSplitAcrossArrivals", {{10, "7\r"}, {30, "\n"}}, "7\r\n", 30}),
    [](const testing::TestParamInfo<ReadCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FakeLine, TheLatencyAllowanceLengthensEveryRead) {
  auto owned = std::make_unique<FakeTransport>(clock_);
  FakeTransport& wire = *owned;
  ReplyLine remote(std::move(owned), NoOperatorStop(), clock_, 150ms);
  wire.Arrive("CC\r\n", At(200));
  EXPECT_EQ(remote.Read(kReadBytes, 55ms), "CC\r\n");
  EXPECT_EQ(clock_.Ms(), 200);
  EXPECT_EQ(remote.Read(kReadBytes, 55ms), "");
  EXPECT_EQ(clock_.Ms(), 200 + 55 + 150 + 20);
}

struct DrainCase {
  const char* name;
  int purgeAtMs;                  // the purge begins then
  std::vector<Arrival> arrivals;  // after the first request's silent read
  int endMs;                      // the purge ended then
  std::size_t dropped;            // bytes the purge threw away
};

class Drain : public FakeLine, public testing::WithParamInterface<DrainCase> {};

TEST_P(Drain, LetsALateReplyInAndDropsItBeforeTheNextRequest) {
  ASSERT_TRUE(line_->Write("RD DM6\r"));
  EXPECT_EQ(Read(), "");  // silent: ends at 75 ms
  for (const Arrival& arrival : GetParam().arrivals) wire_->Arrive(arrival.bytes, At(arrival.ms));
  clock_.AdvanceTo(At(GetParam().purgeAtMs));
  line_->Purge();
  EXPECT_EQ(clock_.Ms(), GetParam().endMs);
  EXPECT_EQ(line_->DroppedBytes(), GetParam().dropped);
  // Whatever came of the old reply never reaches the next one.
  ASSERT_TRUE(line_->Write("RD 1915\r"));
  wire_->Arrive("1\r\n", At(GetParam().endMs + 10));
  EXPECT_EQ(Read(), "1\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Drain,
    testing::Values(
        DrainCase{"ALateReplyEndsTheDrainAtItsCrLf", 80, {{100, "00021\r\n"}}, 100, 7},
        DrainCase{"ALateReplyAlreadyThereIsDroppedAtOnce", 100, {{90, "1\r\n"}}, 100, 3},
        // One read's time-out after the read that ended at 75 ms.
        DrainCase{"ASilentLineIsDrainedOneTimeOutAfterItsRead", 80, {}, 130, 0},
        DrainCase{"TimeSpentElsewhereCounts", 500, {}, 500, 0},
        DrainCase{"AReplyAfterTheDrainIsNotWaitedFor", 80, {{140, "1\r\n"}}, 130, 0},
        // Bytes without CR LF: waited for 150 ms after the last of them.
        DrainCase{"APartOfAReplyIsWaitedForLonger", 80, {{100, "000"}, {200, "21\r\n"}}, 200, 7},
        DrainCase{"APartThatStaysAloneEndsTheDrainAfterTheQueuedReplyWait", 80, {{100, "000"}}, 250, 3}),
    [](const testing::TestParamInfo<DrainCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FakeLine, AStreamingLineIsDrainedNoLongerThanTheLongestDrain) {
  ASSERT_TRUE(line_->Write("RD DM6\r"));
  EXPECT_EQ(Read(), "");
  wire_->Flood("x", At(80), 1ms);
  clock_.AdvanceTo(At(80));
  line_->Purge();
  EXPECT_EQ(clock_.Ms(), 80 + kLongestDrain.count());
  EXPECT_EQ(wire_->Waiting(), 0u) << "what came meanwhile is discarded too";
}

TEST_F(FakeLine, ADrainOnlyWhenARequestIsOwed) {
  wire_->Arrive("noise", At(0));
  line_->Purge();
  EXPECT_EQ(clock_.Ms(), 0);
  EXPECT_EQ(line_->DroppedBytes(), 5u);
  EXPECT_EQ(wire_->Discards(), 1);
}

struct StrayCase {
  const char* name;
  std::string inTime;  // the read's part
  std::string after;   // what came after the read ended
  std::string handedBack;
  std::size_t dropped;
};

class Stray : public FakeLine, public testing::WithParamInterface<StrayCase> {};

TEST_P(Stray, ACompleteLateReplyIsHandedBackAndAnythingElseIsDropped) {
  ASSERT_TRUE(line_->Write("WR DM50 52\r"));
  wire_->Arrive(GetParam().inTime, At(10));
  Read();
  wire_->Arrive(GetParam().after);
  EXPECT_EQ(line_->DropStray(), GetParam().handedBack);
  EXPECT_EQ(line_->DroppedBytes(), GetParam().dropped);
  EXPECT_EQ(wire_->Waiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stray,
    testing::Values(StrayCase{"AWholeReplyAfterTheRead", "", "OK\r\n", "OK\r\n", 0},
                    StrayCase{"ByteNoise", "", "x\x01", "", 2},
                    StrayCase{"TheRestBehindAReplysCrLf", "OK\r\nxy", "", "", 2},
                    StrayCase{"MoreThanALineHoldsIsNoise", "", std::string(2000, '7') + "\r\n", "", 2002},
                    StrayCase{"NothingAtAll", "", "", "", 0}),
    [](const testing::TestParamInfo<StrayCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(FakeLine, AfterAReadCutShortInsideAReplyTheStrayDropDrainsLikeAPurge) {
  ASSERT_TRUE(line_->Write("RD DM6\r"));
  wire_->Arrive("02", At(70));
  EXPECT_EQ(Read(), "02");  // ends at 95, inside the reply
  wire_->Arrive("000\r\n", At(120));
  EXPECT_EQ(line_->DropStray(), "") << "the rest of a cut reply is no answer";
  EXPECT_EQ(clock_.Ms(), 120);
  EXPECT_EQ(line_->DroppedBytes(), 5u);
}

TEST_F(FakeLine, AWaitEndedByTheStopReturnsAtOnce) {
  ASSERT_TRUE(line_->Write("RD DM6\r"));
  wire_->StopAt(At(30));
  int64_t endMs = -1;
  EXPECT_EQ(Read(endMs, 10s), "");
  EXPECT_EQ(endMs, 30);
  // The drain owed to that request ends at once too, and so does every
  // later wait while the stop holds.
  line_->Purge();
  EXPECT_EQ(clock_.Ms(), 30);
  ASSERT_TRUE(line_->Write("CQ\r")) << "the line still writes: what goes out is the link's choice";
  EXPECT_EQ(Read(endMs), "");
  EXPECT_EQ(endMs, 30);
}

TEST_F(FakeLine, TheStopEndsTheDrainOfAStreamingLine) {
  ASSERT_TRUE(line_->Write("RD DM6\r"));
  EXPECT_EQ(Read(), "");
  wire_->Flood("x", At(80), 1ms);
  wire_->StopAt(At(120));
  clock_.AdvanceTo(At(80));
  line_->Purge();
  EXPECT_EQ(clock_.Ms(), 120);
}

TEST_F(FakeLine, ALostLineIsNotedOnceWithItsTimeAndNeverTouchedAgain) {
  auto loss = std::make_shared<LineLoss>();
  line_->WatchLoss(loss);
  ASSERT_TRUE(line_->Write("CR\r"));
  wire_->Arrive("CC\r\n", At(5));
  wire_->Lose(At(6));
  EXPECT_EQ(Read(), "CC\r\n") << "what came before the loss is still read";
  EXPECT_EQ(line_->LostAt(), std::nullopt);
  clock_.AdvanceTo(At(10));
  line_->Purge();
  ASSERT_TRUE(line_->LostAt().has_value());
  EXPECT_EQ(*line_->LostAt(), clock_.WallNow());
  EXPECT_EQ(loss->at, line_->LostAt());
  const int discards = wire_->Discards();

  clock_.AdvanceTo(At(1000));
  EXPECT_FALSE(line_->Write("CR\r"));
  line_->Purge();
  EXPECT_EQ(line_->DropStray(), "");
  int64_t endMs = -1;
  EXPECT_EQ(Read(endMs), "");
  EXPECT_EQ(endMs, 1075) << "a lost line answers like a silent one";
  EXPECT_EQ(wire_->Discards(), discards);
  EXPECT_EQ(wire_->Written(), "CR\r");
  EXPECT_EQ(*line_->LostAt(), ManualLineClock().WallNow() + 10ms) << "the first loss keeps its time";
}

TEST_F(FakeLine, TheStopEndsTheTimeOutOfALostLine) {
  wire_->Lose(At(0));
  wire_->StopAt(At(20));
  int64_t endMs = -1;
  EXPECT_EQ(Read(endMs, 10s), "");
  EXPECT_EQ(endMs, 20);
}

}  // namespace
}  // namespace serial
