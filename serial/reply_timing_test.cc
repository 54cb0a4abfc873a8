#include "serial/reply_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serial {
namespace {

using namespace std::chrono_literals;

constexpr Instant kStart{};  // the read begins here; times count from it
constexpr std::size_t kReadBytes = 50;

Instant At(int ms) { return kStart + Millis(ms); }

struct Arrival {
  int ms;
  std::string bytes;
};

struct ReadOutcome {
  std::string bytes;
  int endMs;
};

/// Plays the arrivals into a 55 ms read as the termios port does: waits for
/// the next bytes until the read's deadline, takes them, stops once done.
ReadOutcome Play(const std::vector<Arrival>& arrivals) {
  ReplyRead read(kStart, 55ms, kReadBytes);
  Instant now = kStart;
  for (const Arrival& arrival : arrivals) {
    if (read.Done() || At(arrival.ms) > read.Deadline()) break;
    now = At(arrival.ms);
    read.Take(arrival.bytes, now);
  }
  const Instant end = read.Done() ? now : read.Deadline();
  return {read.Bytes(), static_cast<int>(std::chrono::duration_cast<Millis>(end - kStart).count())};
}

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

class ReadEnd : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadEnd, FollowsTheGraceAndTheGapBetweenBytes) {
  const ReadOutcome outcome = Play(GetParam().arrivals);
  EXPECT_EQ(outcome.bytes, GetParam().bytes);
  EXPECT_EQ(outcome.endMs, GetParam().endMs);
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
                 600}),
    [](const testing::TestParamInfo<ReadCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A late reply and the next one, handed over in one chunk (the driver
// collected both while the reader slept): the read is the first reply; the
// second is kept apart for the purge, never glued onto the answer.
TEST(ReplyRead, EndsAtTheFirstCrLfAndKeepsWhatFollowsApart) {
  ReplyRead read(kStart, 55ms, kReadBytes);
  read.Take("1\r\n0\r", At(30));
  EXPECT_TRUE(read.Done());
  EXPECT_EQ(read.Bytes(), "1\r\n");
  EXPECT_EQ(read.Surplus(), "0\r");
  read.Take("\n", At(31));
  EXPECT_EQ(read.Bytes(), "1\r\n");
  EXPECT_EQ(read.Surplus(), "0\r\n");
  EXPECT_EQ(read.Deadline(), At(55 + 20)) << "the bytes after the reply do not move its end";
}

TEST(ReplyRead, AFullReadKeepsTheRestApartToo) {
  ReplyRead read(kStart, 55ms, 4);
  read.Take("ABCDEF", At(10));
  EXPECT_TRUE(read.Done());
  EXPECT_EQ(read.Bytes(), "ABCD");
  EXPECT_EQ(read.Surplus(), "EF");
}

TEST(LateReplyGuard, AnAnsweredRequestOwesNothing) {
  LateReplyGuard guard;
  guard.Wrote();
  guard.Heard("CC\r\n", At(12));
  guard.ReadEnded(At(12), 55ms);
  EXPECT_FALSE(guard.Owed());
}

TEST(LateReplyGuard, ACrLfSplitAcrossReadsSettlesOneRequest) {
  LateReplyGuard guard;
  guard.Wrote();
  guard.Heard("02000\r", At(50));
  EXPECT_TRUE(guard.Owed());
  guard.Heard("\n", At(60));
  EXPECT_FALSE(guard.Owed());
}

TEST(LateReplyGuard, AfterASilentLineTheDrainWaitsOneTimeOutFromTheLastRead) {
  LateReplyGuard guard;
  for (int attempt = 0; attempt < 4; ++attempt) guard.Wrote();
  guard.ReadEnded(At(300), 55ms);
  ASSERT_TRUE(guard.Owed());
  EXPECT_EQ(guard.DrainDeadline(At(300)), At(355));
  // Time spent elsewhere since the read counts: the drain may be over at once.
  EXPECT_EQ(guard.DrainDeadline(At(500)), At(355));
}

TEST(LateReplyGuard, AControllerThatAnswersSlowlyIsWaitedForLongerAfterItsLastByte) {
  // Attempt 0 got nothing in time, attempt 1 read attempt 0's answer: the
  // answer to attempt 1 is still owed and comes one controller delay later.
  LateReplyGuard guard;
  guard.Wrote();
  guard.ReadEnded(At(75), 55ms);
  guard.Wrote();
  guard.Heard("02000\r\n", At(140));
  guard.ReadEnded(At(140), 55ms);
  ASSERT_TRUE(guard.Owed());
  EXPECT_EQ(guard.DrainDeadline(At(140)), At(140) + kQueuedReplyWait);
  guard.Heard("020", At(230));
  EXPECT_EQ(guard.DrainDeadline(At(140)), At(230) + kQueuedReplyWait) << "counted from the last byte";
  EXPECT_EQ(guard.DrainDeadline(At(0)), At(0) + kLongestDrain) << "never past the longest drain";
  guard.Heard("00\r\n", At(260));
  EXPECT_FALSE(guard.Owed());
}

TEST(LateReplyGuard, AStreamingLineIsDrainedNoLongerThanTheLongestDrain) {
  LateReplyGuard guard;
  guard.Wrote();
  guard.Heard(std::string(50, 'x'), At(52));
  guard.ReadEnded(At(52), 55ms);
  for (int ms = 53; ms < 1000; ms += 1) guard.Heard("x", At(ms));
  EXPECT_TRUE(guard.Owed());
  EXPECT_EQ(guard.DrainDeadline(At(52)), At(52) + kLongestDrain);
}

TEST(LateReplyGuard, APurgeClearsWhatWasOwed) {
  LateReplyGuard guard;
  guard.Wrote();
  guard.Wrote();
  guard.Heard("1\r", At(10));
  guard.Cleared();
  EXPECT_FALSE(guard.Owed());
  guard.Wrote();
  guard.Heard("\n", At(20));  // the tail of a reply from before the purge
  EXPECT_TRUE(guard.Owed());
}

}  // namespace
}  // namespace serial
