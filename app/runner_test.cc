// The one run, on a fake platform whose lines are the program's own routing
// device: the session and the check, over every kind of line this system
// has to a served simulator, and over a device that does not exist. The same
// run serves both, so neither can lose a kind of line the other knows.
#include "app/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fake_platform_test_support.h"
#include "app/runner_lines_test.h"
#include "runtime/environment_test_support.h"
#include "session/session.h"
#include "sim/serving_test_support.h"

namespace app {
namespace {

using ::testing::HasSubstr;

constexpr const char* kMissingDevice = "/nonexistent/carousel-line";

/// What one run through the runner gave.
struct Outcome {
  int status = 0;
  std::string out;     // standard output
  std::string screen;  // what the console showed
  std::vector<std::string> requests;  // what reached the simulator, in order
};

class OneRun : public sim::ServingTest {
 protected:
  void SetUp() override {
    sim::ServingTest::SetUp();
    // No log, and no ports file of the tester's: the environment names the line.
    runtime::SetEnvironment("CAROUSEL_LOG_DIR", "off");
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "APPDATA", "ProgramData"}) {
      runtime::SetEnvironment(folder, "/nonexistent/carousel-test-home");
    }
  }
  void TearDown() override {
    runtime::SetEnvironment("CAROUSEL_COM1", nullptr);
    sim::ServingTest::TearDown();
  }

  /// Runs carousel-service with `arguments` and COM1 on `device`.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& device, bool session) {
    runtime::SetEnvironment("CAROUSEL_COM1", device.c_str());
    testing::FakePlatform platform;
    if (session) {
      // The notice, the port and the operator; then the menu ends as the keys do, with Esc.
      platform.screen.TypeChar('y', platform.clock.NowMs() + 1);
      platform.screen.TypeLine("1");
      platform.screen.TypeLine("Ann");
    }
    std::vector<std::string> words{"carousel-service"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    const std::size_t before = Requests().size();
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    outcome.status = RunProgram(platform, static_cast<int>(argv.size()), argv.data());
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.screen = platform.screen.Transcript();
    const std::vector<std::string> all = Requests();
    outcome.requests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    return outcome;
  }

  /// The requests the simulator's trace holds so far.
  std::vector<std::string> Requests() const {
    std::vector<std::string> requests;
    const std::string key = "\"request\":\"";
    for (const std::string& entry : Trace()) {
      const std::size_t at = entry.find(key);
      if (at == std::string::npos) continue;
      const std::size_t from = at + key.size();
      requests.push_back(entry.substr(from, entry.find('"', from) - from));
    }
    return requests;
  }

  std::vector<testing::TestLine> lines_;
};

TEST_F(OneRun, TheSessionAndTheCheckReachTheControllerOverEveryLineAndSendNothingWithoutOne) {
  lines_ = testing::LinesTo(*line, stop);
  ASSERT_FALSE(lines_.empty());
  std::size_t goodbyes = 0;
  for (const testing::TestLine& to : lines_) {
    SCOPED_TRACE(to.kind + " " + to.device);
    const Outcome check = Run({"--check", "1"}, to.device, false);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_THAT(check.out, HasSubstr("Open Comport 0\nCommunication Request: \"CC\"\n"));
    EXPECT_THAT(check.out, HasSubstr("COM1: the controller of carousel 1234 answers; every word was read.\n"));
    ASSERT_FALSE(check.requests.empty());
    EXPECT_EQ(check.requests.front(), "CR");
    // The goodbye may still be on its way to the trace when the run has ended.
    EXPECT_TRUE(WaitForTrace("\"request\":\"CQ\"", ++goodbyes)) << "the check's goodbye";

    const Outcome session = Run({}, to.device, true);
    EXPECT_EQ(session.status, 0);
    EXPECT_THAT(session.screen, HasSubstr("Communication Request to Hardware CC"));
    ASSERT_FALSE(session.requests.empty());
    EXPECT_EQ(session.requests.front(), "CR");
    EXPECT_TRUE(WaitForTrace("\"request\":\"CQ\"", ++goodbyes)) << "the session's exit steps end with CQ";
  }
}

TEST_F(OneRun, ADeviceThatDoesNotExistIsSaidAndNothingIsSentBySessionOrCheck) {
  const Outcome check = Run({"--check", "1"}, kMissingDevice, false);
  EXPECT_EQ(check.status, 3) << check.out;
  EXPECT_THAT(check.out, HasSubstr("COM1: the line did not open (E"));
  EXPECT_THAT(check.out, HasSubstr("); nothing was sent.\n"));
  const Outcome session = Run({}, kMissingDevice, true);
  EXPECT_EQ(session.status, session::kNoLink);
  EXPECT_THAT(session.screen, HasSubstr("Invalid Port Number: 1   E"));
  EXPECT_THAT(session.screen, HasSubstr("No Communication to Hardware..."));
  EXPECT_TRUE(Requests().empty()) << "nothing reached the controller";
}

}  // namespace
}  // namespace app
