#include "app/check_console.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"

namespace app {
namespace {

TEST(CheckConsole, WithoutAnOperatorOnlyAnEndSignalStopsDeliveringOneEsc) {
  console::ManualClock clock{0};
  console::FakeConsole real(clock);
  real.RequestEnd();  // a job's closed input: no stop by itself
  bool signalled = false;
  int waits = 0;
  CheckConsole keys(real, false, [&] { return signalled; }, [&](std::chrono::milliseconds) { ++waits; });
  EXPECT_FALSE(keys.KeyPressed());
  EXPECT_FALSE(keys.EndRequested());
  EXPECT_FALSE(keys.WaitForKey(std::chrono::milliseconds(100)));
  EXPECT_EQ(waits, 1) << "the wait is the signal's, never a spin";
  signalled = true;
  EXPECT_TRUE(keys.EndRequested());
  EXPECT_TRUE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), 27);
  EXPECT_FALSE(keys.KeyPressed()) << "one Esc, as the real consoles deliver it";
  EXPECT_EQ(keys.ReadKey(), 27) << "after the end, reads end at once";
  EXPECT_EQ(real.PendingKeys(), 1) << "the real console's input is left alone";
}

TEST(CheckConsole, AtATerminalTheOperatorsKeysCount) {
  console::ManualClock clock{0};
  console::FakeConsole real(clock);
  CheckConsole keys(real, true, [] { return false; }, [](std::chrono::milliseconds) {});
  EXPECT_FALSE(keys.KeyPressed());
  real.TypeChar(27);
  EXPECT_TRUE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), 27);
  real.RequestEnd();
  EXPECT_TRUE(keys.EndRequested());
}

}  // namespace
}  // namespace app
