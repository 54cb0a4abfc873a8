#include "app/signal_stop.h"

#include <gtest/gtest.h>

#include "app/fake_platform_test_support.h"

namespace app {
namespace {

TEST(SignalStop, OnlyAnEndSignalStopsOnceAndItsHandlesAreTheWaits) {
  testing::FakePlatform platform;
  platform.handles = {7};
  int heard = 0;
  SignalStop stop(platform, [&heard] { ++heard; });
  EXPECT_EQ(stop.WakeHandles(), std::vector<std::intptr_t>{7}) << "the signal's handle, not the console's input";
  EXPECT_FALSE(stop.Requested());
  EXPECT_FALSE(stop.Ended());
  platform.signalled = true;
  EXPECT_TRUE(stop.Ended());
  EXPECT_TRUE(stop.Requested());
  EXPECT_TRUE(stop.Requested()) << "the stop stands until it is let go of";
  EXPECT_EQ(heard, 1) << "heard once, as one Esc";
  stop.LetGo();
  EXPECT_FALSE(stop.Requested()) << "one stop for the signal, so the goodbye can go out";
  EXPECT_TRUE(stop.Ended()) << "the end stays";
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(platform.drains, 4) << "each look empties the signal's handles: a wait never spins on them";
}

TEST(SignalStop, ASignalBeforeTheLetGoIsTakenWithIt) {
  testing::FakePlatform platform;
  SignalStop stop(platform, {});
  EXPECT_FALSE(stop.Requested());
  platform.signalled = true;
  stop.LetGo();
  EXPECT_FALSE(stop.Requested()) << "a signal let go of before it was looked for stops nothing more";
  EXPECT_TRUE(stop.Ended());
}

}  // namespace
}  // namespace app
