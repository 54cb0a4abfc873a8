// The table of keyboard behaviours on the fake console. The same table runs
// on the terminal console in a pseudo-terminal (terminal_console_posix_test.cc) and
// on the Windows console under wine (tests/wine_console_contract_test.cc).
#include "console/console_contract_test_support.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"

namespace console::contract {
namespace {

/// Types into the fake console at the present virtual time.
class FakeTypist : public Typist {
 public:
  FakeTypist(FakeConsole& screen, ManualClock& clock) : screen_(screen), clock_(clock) {}
  void Type(const std::vector<TypedKey>& keys) override {
    for (const TypedKey& key : keys) screen_.TypeKey(key.event, clock_.NowMs());
  }
  void EndInput() override { screen_.RequestEnd(); }
  void EndSignal() override { screen_.RequestEnd(); }

 private:
  FakeConsole& screen_;
  ManualClock& clock_;
};

class FakeConsoleContract : public ::testing::TestWithParam<Behaviour> {};

TEST_P(FakeConsoleContract, BehavesAsTheRealConsoles) {
  ManualClock clock;
  FakeConsole screen(clock);
  FakeTypist typist(screen, clock);
  EXPECT_EQ(contract::Run(GetParam(), screen, clock, typist), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FakeConsoleContract, ::testing::ValuesIn(Behaviours()),
                         [](const ::testing::TestParamInfo<Behaviour>& b) { return std::string(b.param.name); });

TEST(FakeConsoleEnd, KeysScriptedForAfterTheEndNeverArriveAndAnotherEscComesLater) {
  ManualClock clock;
  FakeConsole screen(clock);
  screen.TypeChar('a');
  screen.TypeChar('z', clock.NowMs() + 100);
  screen.RequestEnd();
  EXPECT_EQ(screen.ReadKey(), 'a');
  EXPECT_EQ(screen.ReadKey(), 27);
  EXPECT_FALSE(screen.KeyPressed());
  EXPECT_FALSE(screen.WaitForKey(std::chrono::milliseconds(1000)));
  EXPECT_TRUE(screen.WaitForKey(std::chrono::milliseconds(60'000))) << "the repeated Esc";
  EXPECT_EQ(clock.NowMs() % 1000, 0) << "after exactly the repeat's time";
  EXPECT_EQ(screen.ReadKey(), 27);
  EXPECT_FALSE(screen.KeyPressed()) << "z never came";
}

}  // namespace
}  // namespace console::contract
