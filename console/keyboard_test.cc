#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"

namespace console {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeConsole screen{clock};
  Keyboard keyboard{screen, clock};
};

TEST_F(KeyboardTest, WaitLastsTheTicksOfItsUnits) {
  for (auto [units, ticks] : {std::pair{0, 2}, {1, 4}, {2, 6}, {3, 8}, {10, 20}, {-1, 1}}) {
    const int64_t before = clock.Ticks();
    keyboard.WaitTenths(units);
    EXPECT_EQ(clock.Ticks() - before, ticks) << "units " << units;
  }
}

TEST_F(KeyboardTest, EscEndsAWaitAndStaysSetUntilFlushed) {
  screen.TypeChar(27, clock.NowMs() + 200);
  const int64_t before = clock.Ticks();
  keyboard.WaitTenths(10);
  EXPECT_LT(clock.Ticks() - before, 6);
  EXPECT_TRUE(keyboard.AbortRequested());
  keyboard.WaitTenths(10);  // ends at once while the flag is set
  EXPECT_LE(clock.Ticks() - before, 6);
  keyboard.FlushKeyboard();
  EXPECT_FALSE(keyboard.AbortRequested());
}

TEST_F(KeyboardTest, KeysTypedDuringWaitsGoToKeyBufferWithBackspaceApplied) {
  screen.TypeText("ab\bc");
  keyboard.WaitTenths(2);
  EXPECT_EQ(keyboard.KeyBuffer(), "ac");
  keyboard.FlushKeyboard();
  EXPECT_EQ(keyboard.KeyBuffer(), "");
}

}  // namespace
}  // namespace console
