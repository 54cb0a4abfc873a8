/*
 * Tests CheckConsole both ways: without an operator, where only the injected Signals functions can
 * stop a check, and at a terminal, where every key call goes straight to a FakeConsole. The
 * Signals members are lambdas over local flags and counters, so each test flips `signalled` by
 * hand and then counts the waits and drains the wrapper made.
 */
#include "app/check_console.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"

namespace app {
namespace {

TEST(CheckConsole, WithoutAnOperatorOnlyAnEndSignalStopsDeliveringOneEsc) {
  console::ManualClock clock{0};
  console::FakeConsole real(clock);
  // The fake's own end request stands for a job's closed input; the wrapper must not take it for a
  // stop.
  real.RequestEnd();  // a job's closed input: no stop by itself
  bool signalled = false;
  int waits = 0;
  int drains = 0;
  // Not interactive, so every key call is answered from these four lambdas: came reads
  // `signalled`, await counts its calls, handles gives the one handle 7, drain counts its calls.
  CheckConsole keys(real, false,
                    {[&] { return signalled; }, [&](std::chrono::milliseconds) { ++waits; },
                     [] { return std::vector<std::intptr_t>{7}; }, [&] { ++drains; }});
  // StopHandles comes from Signals.handles when there is no operator, so a line's wait watches
  // only the signal's handle.
  EXPECT_EQ(keys.StopHandles(), std::vector<std::intptr_t>{7}) << "the signal's handle, not the closed input";
  EXPECT_FALSE(keys.TakeEsc());
  EXPECT_FALSE(keys.KeyPressed());
  EXPECT_FALSE(keys.EndRequested());
  // No Esc is waiting and no signal came, so WaitForKey hands the whole 100 ms to Signals.await
  // once and then answers false.
  EXPECT_FALSE(keys.WaitForKey(std::chrono::milliseconds(100)));
  EXPECT_EQ(waits, 1) << "the wait is the signal's, never a spin";
  // From here came() is true, so EndRequested and KeyPressed turn true, and ReadKey marks the one
  // Esc as delivered.
  signalled = true;
  EXPECT_TRUE(keys.EndRequested());
  EXPECT_TRUE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), 27);
  // escDelivered_ is now set, so EscWaiting is false even though the signal is still there.
  EXPECT_FALSE(keys.KeyPressed()) << "one Esc, as the real consoles deliver it";
  EXPECT_EQ(keys.ReadKey(), 27) << "after the end, reads end at once";
  // The fake still holds its one pending entry, which shows that no read went to the real console.
  EXPECT_EQ(real.PendingKeys(), 1) << "the real console's input is left alone";
}

TEST(CheckConsole, WithoutAnOperatorTheStopTakesTheSignalsOneEscAndEmptiesItsHandles) {
  console::ManualClock clock{0};
  console::FakeConsole real(clock);
  real.RequestEnd();
  bool signalled = false;
  int drains = 0;
  CheckConsole keys(real, false,
                    {[&] { return signalled; }, [](std::chrono::milliseconds) {},
                     [] { return std::vector<std::intptr_t>{}; }, [&] { ++drains; }});
  // TakeEsc drains the handles on every call, even when it then answers false.
  EXPECT_FALSE(keys.TakeEsc()) << "a closed input is no stop";
  signalled = true;
  EXPECT_TRUE(keys.TakeEsc());
  EXPECT_FALSE(keys.TakeEsc()) << "one Esc for the signal, so the goodbye can go out";
  // One drain for each of the three TakeEsc calls: the first before the signal, the one that took
  // the Esc, and the one refused after it.
  EXPECT_EQ(drains, 3);
}

TEST(CheckConsole, AtATerminalTheOperatorsKeysCount) {
  console::ManualClock clock{0};
  console::FakeConsole real(clock);
  // Interactive: the Signals here are never called, and the fake's typed keys decide.
  CheckConsole keys(real, true,
                    {[] { return false; }, [](std::chrono::milliseconds) {},
                     [] { return std::vector<std::intptr_t>{}; }, [] {}});
  EXPECT_FALSE(keys.KeyPressed());
  real.TypeChar('x');
  real.TypeChar(27);
  // The real console takes the Esc from behind the 'x', so the 'x' is still there for the next
  // ReadKey.
  EXPECT_TRUE(keys.TakeEsc()) << "the operator's Esc, taken from behind another key";
  EXPECT_TRUE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), 'x');
  real.TypeChar(27);
  EXPECT_EQ(keys.ReadKey(), 27);
  real.RequestEnd();
  EXPECT_TRUE(keys.EndRequested());
}

}  // namespace
}  // namespace app
