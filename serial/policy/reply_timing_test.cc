#include "serial/policy/reply_timing.h"

#include <gtest/gtest.h>

#include <string>

namespace serial {
namespace {

using namespace std::chrono_literals;

constexpr Instant kStart{};  // the read begins here; times count from it
constexpr std::size_t kReadBytes = 50;

Instant At(int ms) { return kStart + Millis(ms); }

// How a read ends as bytes arrive, and how long the purge drains, are run
// through the line policy over the in-memory transport: reply_line_test.cc.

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
