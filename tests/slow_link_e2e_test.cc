// The real program against a controller that answers slowly: a little after
// the read's time-out, or with reply bytes paced like a slow line, and one
// that vanishes. Late answers must count once, slow replies must be read
// whole, and a lost device must be reported after the exit.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::ShownValue;
using e2e::ShownWord;
using e2e::WaitUntil;
using e2e::WaitsForKey;
using e2e::kTrueConfiguration;

// Generous: at 1200 baud every transaction takes a few hundred milliseconds.
constexpr auto kSlowStartUp = 120s;

class SlowLink : public testing::Test {
 protected:
  void StartToMenu(std::vector<std::string> options) {
    sim_ = std::make_unique<Simulator>(dir_, std::move(options));
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
    terminal_ = std::make_unique<Terminal>(dir_, e2e::ServiceCommand(sim_->Link()));
    ASSERT_TRUE(e2e::LogInToMenu(*terminal_, pid_, "Sam", kSlowStartUp));
  }

  void ExpectTrueConfiguration() const {
    const std::string screen = terminal_->ScreenText();
    for (const ShownWord& word : kTrueConfiguration) {
      EXPECT_EQ(ShownValue(screen, word.label), word.value) << word.label << "\n" << screen;
    }
  }

  long Sent(const std::string& request) const {
    const std::vector<std::string> requests = sim_->Requests();
    return std::count(requests.begin(), requests.end(), request);
  }

  /// Esc until the program ends, with `status`.
  void EscapeUntilEnded(int status = 0) {
    ASSERT_TRUE(e2e::EscapeUntilEnded(*terminal_, 3, 10s, 20s)) << terminal_->ScreenText();
    EXPECT_EQ(terminal_->ExitStatus(), status) << terminal_->ScreenText();
  }

  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Terminal> terminal_;
  pid_t pid_ = 0;
};

TEST_F(SlowLink, AnAnswerJustAfterTheReadCountsOnceForEachTurnStep) {
  // Margin: with --delay 38 "OK" ends about 55 ms after the request went out,
  // 20 ms inside the grace.
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--delay", "38"}));
  ExpectTrueConfiguration();
  constexpr int kPresses = 3;
  for (int press = 1; press <= kPresses; ++press) {
    ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s)) << terminal_->ScreenText();
    terminal_->SendKeys({"Right"});
    ASSERT_TRUE(WaitUntil([&] { return Sent("WR DM50 52") >= press; }, 30s)) << terminal_->ScreenText();
  }
  ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s)) << terminal_->ScreenText();
  EXPECT_EQ(Sent("WR DM50 52"), kPresses);
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());
}

TEST_F(SlowLink, ReadyRepliesJustAfterTheReadLetTheStartUpThrough) {
  // Margin: with --delay 40 the ready reply "1" ends about 52 ms after its
  // request, 23 ms inside the grace.
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--delay", "40"}));
  ExpectTrueConfiguration();
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());
}

TEST_F(SlowLink, RepliesPacedLikeASlowLineAreReadWhole) {
  // Margin: at 1200 baud the reply bytes come 9 ms apart, 16 ms inside the
  // gap a reply may pause for; its start comes late and is taken by the
  // repeated request, whose own answer the drain waits for.
  ASSERT_NO_FATAL_FAILURE(StartToMenu({"--line-rate", "1200"}));
  ExpectTrueConfiguration();
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded());
}

TEST_F(SlowLink, AVanishedDeviceIsReportedAfterTheExit) {
  ASSERT_NO_FATAL_FAILURE(StartToMenu({}));
  sim_->Kill();
  ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s)) << terminal_->ScreenText();
  // Found lost by the exit's first request: nothing more is sent.
  ASSERT_NO_FATAL_FAILURE(EscapeUntilEnded(e2e::kLineLostStatus));
  EXPECT_TRUE(terminal_->WaitForOutput("The serial device was lost at ")) << terminal_->Output();
}

}  // namespace
