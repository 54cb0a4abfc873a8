/*
 * Drives KeyQueue with explicit time points and scripted blocking reads, never a real clock or a
 * sleep. KeyQueueTest gives each test a fresh queue and a start time. ReadKeyTest adds a list of
 * typed keys and a read counter, so tests can check that ReadKey splits a key without character
 * into two results from one read.
 */
#include "console/key_queue.h"

#include "console/scan_codes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace console {
namespace {

using namespace std::chrono_literals;

const KeyEvent kA{30, 'a', 0};
const KeyEvent kShiftUp{scan::kUp, 0, kShiftPressed};

void ExpectKey(const KeyEvent& got, const KeyEvent& want) {
  EXPECT_EQ(got.scanCode, want.scanCode);
  EXPECT_EQ(got.character, want.character);
  EXPECT_EQ(got.state, want.state);
}

void ExpectEsc(const KeyEvent& got) { ExpectKey(got, KeyEvent{scan::kEsc, 27, 0}); }

class KeyQueueTest : public ::testing::Test {
 protected:
  // An hour past the clock's zero point; every time in these tests is an offset from it.
  const KeyQueue::SteadyTime start = KeyQueue::SteadyTime{} + 1h;
  KeyQueue keys;
};

TEST_F(KeyQueueTest, KeysComeOutInTheOrderTheyWereRead) {
  EXPECT_TRUE(keys.Empty());
  keys.Push(kA);
  keys.Push(kShiftUp);
  EXPECT_FALSE(keys.Empty());
  ExpectKey(keys.Pop(), kA);
  ExpectKey(keys.Pop(), kShiftUp);
  EXPECT_TRUE(keys.Empty());
  EXPECT_FALSE(keys.Ended());
}

TEST_F(KeyQueueTest, TheEndQueuesOneEscBehindTheKeysTypedBefore) {
  keys.Push(kA);
  keys.End(start);
  keys.End(start + 1s);  // a second way out adds nothing
  EXPECT_TRUE(keys.Ended());
  EXPECT_FALSE(keys.Drained());
  ExpectKey(keys.Pop(), kA);
  ExpectEsc(keys.Pop());
  EXPECT_TRUE(keys.Empty());
  EXPECT_TRUE(keys.Drained());
}

TEST_F(KeyQueueTest, AfterTheEndAnEmptyQueueReadsAsEscEveryTime) {
  keys.End(start);
  for (int read = 0; read < 3; ++read) ExpectEsc(keys.Pop());
  EXPECT_TRUE(keys.Drained());
}

TEST_F(KeyQueueTest, AnotherEscComesOnlyWhenTheLastOneIsOldEnough) {
  keys.End(start);
  // RepeatEndedEsc needs an empty queue. End's Esc still waits here, so nothing is added even 10 s
  // later.
  EXPECT_FALSE(keys.RepeatEndedEsc(start + 10s)) << "the first Esc still waits";
  keys.Pop();
  EXPECT_FALSE(keys.RepeatEndedEsc(start + KeyQueue::kEndedEscRepeat - 1ms));
  EXPECT_TRUE(keys.Empty());
  // 4999 ms after the end is too soon; at exactly kEndedEscRepeat the Esc is queued.
  EXPECT_TRUE(keys.RepeatEndedEsc(start + KeyQueue::kEndedEscRepeat));
  EXPECT_FALSE(keys.Empty());
  ExpectEsc(keys.Pop());
  // The next one counts from the repeated Esc, not from the end.
  const auto repeated = start + KeyQueue::kEndedEscRepeat;
  EXPECT_FALSE(keys.RepeatEndedEsc(repeated + KeyQueue::kEndedEscRepeat - 1ms));
  EXPECT_TRUE(keys.RepeatEndedEsc(repeated + KeyQueue::kEndedEscRepeat));
}

TEST_F(KeyQueueTest, NoEscIsRepeatedBeforeTheEnd) {
  EXPECT_FALSE(keys.RepeatEndedEsc(start + 1h));
  EXPECT_TRUE(keys.Empty());
}

TEST_F(KeyQueueTest, AWaitAfterTheEndLastsUpToTheNextEsc) {
  keys.End(start);
  struct Case {
    std::chrono::milliseconds sinceEnd, timeout, wait;
  };
  // The wait is the smaller of the timeout and the time left to the next Esc, clamped at zero. For
  // example, 4900 ms after the end with 1 s allowed gives 100 ms. At 9 s the time left is -4000
  // ms, so the wait is 0, and a negative timeout also gives 0.
  for (const Case& c : {Case{0ms, 100ms, 100ms}, Case{0ms, 60s, 5000ms}, Case{4900ms, 1s, 100ms},
                        Case{5000ms, 1s, 0ms}, Case{9s, 1s, 0ms}, Case{1s, -5ms, 0ms}}) {
    EXPECT_EQ(keys.EndedWait(start + c.sinceEnd, c.timeout), c.wait)
        << "since the end " << c.sinceEnd.count() << " ms, time-out " << c.timeout.count() << " ms";
  }
}

TEST_F(KeyQueueTest, TakeEscTakesTheFirstEscAndLeavesTheOtherKeysInOrder) {
  const KeyEvent esc{scan::kEsc, 27, 0};
  // TakeEsc removes the Esc in third place; the later Esc stays behind the second A.
  for (const KeyEvent& key : {kA, kShiftUp, esc, kA, esc}) keys.Push(key);
  EXPECT_TRUE(keys.TakeEsc(start));
  ExpectKey(keys.Pop(), kA);
  ExpectKey(keys.Pop(), kShiftUp);
  ExpectKey(keys.Pop(), kA);
  ExpectEsc(keys.Pop());
  EXPECT_FALSE(keys.TakeEsc(start)) << "none left";
}

TEST_F(KeyQueueTest, TakeEscKnowsEscByItsCharacterAndLeavesAWaitingScanCodeAlone) {
  keys.Push(KeyEvent{scan::kUp, 0, 0});
  // Ctrl+[ has scan code 26 but character 27, and TakeEsc matches by character.
  keys.Push(KeyEvent{26, 27, kCtrlPressed});  // Ctrl+[ types Esc
  std::size_t reads = 0;
  const auto next = [&] { ++reads; return keys.Pop(); };
  // Up reads as 0 with its scan code left waiting; taking the Esc behind it must not clear that
  // code.
  EXPECT_EQ(keys.ReadKey(next), 0);
  EXPECT_TRUE(keys.TakeEsc(start));
  EXPECT_TRUE(keys.ScanCodePending());
  EXPECT_EQ(keys.ReadKey(next), static_cast<char>(scan::kUp));
  EXPECT_TRUE(keys.Empty());
}

TEST_F(KeyQueueTest, AfterTheEndTakeEscTakesItsEscAndTheRepeatedOneWhenDue) {
  keys.Push(kA);
  keys.End(start);
  // The Esc taken here is End's, from behind the A, which stays to be popped.
  EXPECT_TRUE(keys.TakeEsc(start));
  ExpectKey(keys.Pop(), kA);
  EXPECT_FALSE(keys.TakeEsc(start + KeyQueue::kEndedEscRepeat - 1ms));
  EXPECT_TRUE(keys.TakeEsc(start + KeyQueue::kEndedEscRepeat));
  EXPECT_TRUE(keys.Empty());
}

// ReadKey and ReadKeyEvent over a console's blocking read that hands out
// `typed` in turn and counts the reads.
class ReadKeyTest : public KeyQueueTest {
 protected:
  std::vector<KeyEvent> typed;
  std::size_t reads = 0;
  // at() throws once reads passes the end of typed, so an extra read fails the test instead of
  // reading past the vector.
  std::function<KeyEvent()> next = [this] { return typed.at(reads++); };
};

TEST_F(ReadKeyTest, AKeyWithoutCharacterReadsAsZeroThenItsScanCode) {
  typed = {kA, kShiftUp, kA};
  EXPECT_EQ(keys.ReadKey(next), 'a');
  EXPECT_FALSE(keys.ScanCodePending());
  EXPECT_EQ(keys.ReadKey(next), 0);
  EXPECT_TRUE(keys.ScanCodePending());
  EXPECT_EQ(keys.ReadKey(next), static_cast<char>(scan::kUp));
  EXPECT_EQ(reads, 2u) << "the scan code comes without another read";
  EXPECT_FALSE(keys.ScanCodePending());
  EXPECT_EQ(keys.ReadKey(next), 'a');
}

TEST_F(ReadKeyTest, AWholeKeyReadDropsTheWaitingScanCode) {
  typed = {KeyEvent{scan::kF1, 0, 0}, kShiftUp, kA};
  EXPECT_EQ(keys.ReadKey(next), 0);
  // ReadKeyEvent drops F1's waiting scan code and reads the next whole key.
  ExpectKey(keys.ReadKeyEvent(next), kShiftUp);
  EXPECT_FALSE(keys.ScanCodePending());
  EXPECT_EQ(keys.ReadKey(next), 'a') << "not F1's scan code";
}

}  // namespace
}  // namespace console
