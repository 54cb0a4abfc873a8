#include "console/key_queue.h"

#include <gtest/gtest.h>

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
  const KeyQueue::SteadyTime start_ = KeyQueue::SteadyTime{} + 1h;
  KeyQueue keys_;
};

TEST_F(KeyQueueTest, KeysComeOutInTheOrderTheyWereRead) {
  EXPECT_TRUE(keys_.Empty());
  keys_.Push(kA);
  keys_.Push(kShiftUp);
  EXPECT_FALSE(keys_.Empty());
  ExpectKey(keys_.Pop(), kA);
  ExpectKey(keys_.Pop(), kShiftUp);
  EXPECT_TRUE(keys_.Empty());
  EXPECT_FALSE(keys_.Ended());
}

TEST_F(KeyQueueTest, TheEndQueuesOneEscBehindTheKeysTypedBefore) {
  keys_.Push(kA);
  keys_.End(start_);
  keys_.End(start_ + 1s);  // a second way out adds nothing
  EXPECT_TRUE(keys_.Ended());
  EXPECT_FALSE(keys_.Drained());
  ExpectKey(keys_.Pop(), kA);
  ExpectEsc(keys_.Pop());
  EXPECT_TRUE(keys_.Empty());
  EXPECT_TRUE(keys_.Drained());
}

TEST_F(KeyQueueTest, AfterTheEndAnEmptyQueueReadsAsEscEveryTime) {
  keys_.End(start_);
  for (int read = 0; read < 3; ++read) ExpectEsc(keys_.Pop());
  EXPECT_TRUE(keys_.Drained());
}

TEST_F(KeyQueueTest, AnotherEscComesOnlyWhenTheLastOneIsOldEnough) {
  keys_.End(start_);
  EXPECT_FALSE(keys_.RepeatEndedEsc(start_ + 10s)) << "the first Esc still waits";
  keys_.Pop();
  EXPECT_FALSE(keys_.RepeatEndedEsc(start_ + KeyQueue::kEndedEscRepeat - 1ms));
  EXPECT_TRUE(keys_.Empty());
  EXPECT_TRUE(keys_.RepeatEndedEsc(start_ + KeyQueue::kEndedEscRepeat));
  EXPECT_FALSE(keys_.Empty());
  ExpectEsc(keys_.Pop());
  // The next one counts from the repeated Esc, not from the end.
  const auto repeated = start_ + KeyQueue::kEndedEscRepeat;
  EXPECT_FALSE(keys_.RepeatEndedEsc(repeated + KeyQueue::kEndedEscRepeat - 1ms));
  EXPECT_TRUE(keys_.RepeatEndedEsc(repeated + KeyQueue::kEndedEscRepeat));
}

TEST_F(KeyQueueTest, NoEscIsRepeatedBeforeTheEnd) {
  EXPECT_FALSE(keys_.RepeatEndedEsc(start_ + 1h));
  EXPECT_TRUE(keys_.Empty());
}

TEST_F(KeyQueueTest, AWaitAfterTheEndLastsUpToTheNextEsc) {
  keys_.End(start_);
  struct Case {
    std::chrono::milliseconds sinceEnd, timeout, wait;
  };
  for (const Case& c : {Case{0ms, 100ms, 100ms}, Case{0ms, 60s, 5000ms}, Case{4900ms, 1s, 100ms},
                        Case{5000ms, 1s, 0ms}, Case{9s, 1s, 0ms}, Case{1s, -5ms, 0ms}}) {
    EXPECT_EQ(keys_.EndedWait(start_ + c.sinceEnd, c.timeout), c.wait)
        << "since the end " << c.sinceEnd.count() << " ms, time-out " << c.timeout.count() << " ms";
  }
}

TEST_F(KeyQueueTest, AKeyWithoutCharacterReadsAsZeroThenItsScanCode) {
  EXPECT_EQ(keys_.Character(kA), 'a');
  EXPECT_FALSE(keys_.ScanCodePending());
  EXPECT_EQ(keys_.TakeScanCode(), std::nullopt);

  EXPECT_EQ(keys_.Character(kShiftUp), 0);
  EXPECT_TRUE(keys_.ScanCodePending());
  EXPECT_EQ(keys_.TakeScanCode(), std::optional<char>(static_cast<char>(scan::kUp)));
  EXPECT_FALSE(keys_.ScanCodePending());
  EXPECT_EQ(keys_.TakeScanCode(), std::nullopt);
}

TEST_F(KeyQueueTest, AWholeKeyReadDropsTheWaitingScanCode) {
  keys_.Character(KeyEvent{scan::kF1, 0, 0});
  keys_.DropScanCode();
  EXPECT_FALSE(keys_.ScanCodePending());
  EXPECT_EQ(keys_.TakeScanCode(), std::nullopt);
}

}  // namespace
}  // namespace console
