// The carousel operations against the real simulator over a real
// pseudo-terminal, without the program's screens: the real serial line, link,
// keyboard and clock, and a console whose only key comes at a set moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "carousel/carousel.h"
#include "carousel/session_state.h"
#include "console/keyboard.h"
#include "console/system_clock.h"
#include "hostlink/host_link.h"
#include "serial/port_table.h"
#include "serial/tty/termios_device_posix.h"
#include "session/keyboard_operator.h"
#include "tests/e2e_harness.h"

namespace {

using e2e::ScratchDir;
using e2e::Simulator;
using e2e::WaitUntil;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

/// A console in real time: no key until a deadline, then one; waits sleep
/// their time-out for real, so the operations' waits take the time they take
/// with an operator. Output is kept but nothing here looks at its layout.
class TimedConsole : public console::Console {
 public:
  void PressAt(Steady::time_point at, char key) {
    keyAt_ = at;
    key_ = key;
  }

  void Write(std::string_view text) override { output_ += text; }
  void WriteGlyphs(std::string_view text) override { output_ += text; }
  void Flush() override {}
  void ClrScr() override { column_ = row_ = 1; }
  void GotoXY(int column, int row) override { column_ = column, row_ = row; }
  int WhereX() override { return column_; }
  int WhereY() override { return row_; }
  void TextColor(int) override {}
  void TextBackground(int) override {}
  long ScrolledLines() override { return 0; }

  bool KeyPressed() override { return key_.has_value() && Steady::now() >= keyAt_; }
  char ReadKey() override {
    if (!key_) return 27;  // no key will ever come: end of input reads as Esc
    std::this_thread::sleep_until(keyAt_);
    const char key = *key_;
    key_.reset();
    ++keysRead_;
    return key;
  }
  console::KeyEvent ReadKeyEvent() override { return {0, ReadKey(), 0}; }
  bool WaitForKey(std::chrono::milliseconds timeout) override {
    auto until = Steady::now() + timeout;
    if (key_) until = std::min(until, std::max(keyAt_, Steady::now()));
    std::this_thread::sleep_until(until);
    return KeyPressed();
  }
  std::string ReadLine() override { return ""; }
  bool EndRequested() override { return false; }
  bool TakeEsc() override {
    if (!KeyPressed() || *key_ != 27) return false;
    key_.reset();
    return true;
  }

  int KeysRead() const { return keysRead_; }

 private:
  std::optional<char> key_;
  Steady::time_point keyAt_{};
  std::string output_;
  int column_ = 1, row_ = 1, keysRead_ = 0;
};

constexpr int kPort = 1;

class CarouselSimTest : public ::testing::Test {
 protected:
  /// Starts the simulator and opens the link to it as COM1.
  void Connect(std::vector<std::string> options = {}) {
    simulator_ = std::make_unique<Simulator>(dir_, std::move(options));
    ASSERT_TRUE(simulator_->Started()) << simulator_->Log();
    setenv("CAROUSEL_COM1", simulator_->Link().c_str(), 1);
    state_.PortNumber = kPort;
    ASSERT_EQ(link_.OpenLink(kPort), 0);
    ASSERT_EQ(link_.CommRequest(), "CC");
    // The reply may leave a moment before its trace line: counts taken later start behind it.
    ASSERT_TRUE(WaitUntil([&] { return simulator_->Requests() == std::vector<std::string>{"CR"} && simulator_->Settled(); }));
  }

  /// Polls a timer through the link until it gives `contact`.
  bool WaitForTimer(int32_t timer, const std::string& contact) {
    return WaitUntil([&] { return link_.ReadTimer(timer) == contact; });
  }

  /// The requests after the first `from`, once the trace says of each what became of it.
  std::vector<std::string> RequestsFrom(std::size_t from) const {
    EXPECT_TRUE(simulator_->WaitUntilSettled());
    return simulator_->RequestsFrom(from);
  }

  /// The requests without the polls of `poll`, which repeat as often as timing has it.
  static std::vector<std::string> Without(std::vector<std::string> requests, const std::string& poll) {
    requests.erase(std::remove(requests.begin(), requests.end(), poll), requests.end());
    return requests;
  }

  ScratchDir dir_;
  std::unique_ptr<Simulator> simulator_;
  TimedConsole console_;
  console::SystemClock clock_;
  console::Keyboard keyboard_{console_, clock_};
  session::KeyboardOperator keys_{keyboard_};
  serial::TermiosDevice device_;
  serial::PortTable ports_{device_};
  hostlink::HostLink link_{ports_, keys_};
  carousel::SessionState state_;
  carousel::Carousel carousel_{link_, keys_, state_};
};

struct InitCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> sequence;  // without the ready polls
};

void PrintTo(const InitCase& c, std::ostream* out) { *out << c.name; }

class InitializationTest : public CarouselSimTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitializationTest, SendsTheSequenceAndPollsTheReadyRelay) {
  // A ready relay slower than the wait before the first poll: the polls must
  // really wait for it. Margin: the relay comes 1.5 s after the request, the
  // first poll 0.2 s after it.
  std::vector<std::string> options = {"--busy-ms", "1500"};
  options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
  Connect(options);
  const std::size_t before = simulator_->Requests().size();
  carousel_.InitializeCarousel();

  EXPECT_EQ(Without(RequestsFrom(before), "RD 1915"), GetParam().sequence);
  // Each ready wait polled until the relay came: some "0" replies, each wait ending on "1".
  int off = 0, on = 0;
  ASSERT_TRUE(simulator_->WaitUntilSettled());
  const auto exchanges = simulator_->Exchanges();
  for (std::size_t i = before; i < exchanges.size(); ++i) {
    if (exchanges[i].request != "RD 1915") continue;
    (exchanges[i].reply == "1" ? on : off) += 1;
  }
  EXPECT_GE(off, 1);
  EXPECT_GE(on, GetParam().options.empty() ? 2 : 3);
  EXPECT_EQ(simulator_->Collisions(), 0);
  EXPECT_FALSE(keyboard_.AbortRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, InitializationTest,
    ::testing::Values(InitCase{"OnePhase",
                               {},
                               {"ST 1801", "ST 1603", "RS 1600", "WR DM0 1", "WR DM5 1", "RD 3003", "ST 1901",
                                "WR DM123 63450"}},
                      InitCase{"TwoPhases",
                               {"--second-phase"},
                               {"ST 1801", "ST 1603", "RS 1600", "WR DM0 1", "WR DM5 1", "RD 3003", "WR DM0 2",
                                "ST 1901", "WR DM123 63450"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CarouselSimTest, SafeLiftMovePullsShovelAndTurnInAndPutsThemOutAgain) {
  // Short drive travels; the lift moves 3000 units in about a second.
  Connect({"--shovel-ms", "200", "--turn-ms", "200", "--lift-speed", "3000"});
  carousel_.InitializeCarousel();
  // The turn goes out first (the shovel is in), then the shovel.
  link_.SetRelay(1702);
  ASSERT_TRUE(WaitForTimer(14, "0"));
  link_.SetRelay(1701);
  ASSERT_TRUE(WaitForTimer(12, "1"));
  ASSERT_TRUE(WaitForTimer(13, "0"));

  const std::size_t before = simulator_->Requests().size();
  carousel_.MoveLift(3000, carousel::LiftMode::Safe);

  const auto sent = RequestsFrom(before);
  // The order that matters, polls and repeated timer reads aside.
  std::vector<std::string> steps;
  for (const std::string& r : sent)
    if (r == "RS 1701" || r == "RS 1702" || r == "ST 1701" || r == "ST 1702" || r.rfind("WR DM6 ", 0) == 0)
      steps.push_back(r);
  EXPECT_THAT(steps, ::testing::ElementsAre("RS 1701", "RS 1702", "WR DM6 3000", "ST 1702", "ST 1701"));
  EXPECT_EQ(sent.front(), "RD T13");
  const auto write = std::find(sent.begin(), sent.end(), "WR DM6 3000");
  const auto lastPoll = std::find(std::make_reverse_iterator(sent.end()), std::make_reverse_iterator(write), "RD 6902");
  ASSERT_NE(lastPoll.base(), write) << "relay 6902 was not polled after the move";
  EXPECT_THAT(std::vector<std::string>(sent.end() - 2, sent.end()), ::testing::ElementsAre("RD DM6", "RD DM6"));

  EXPECT_EQ(link_.ReadDataWord(6), "03000");
  EXPECT_EQ(simulator_->Collisions(), 0) << simulator_->Log();
  // Both are out again.
  EXPECT_TRUE(WaitForTimer(12, "1"));
  EXPECT_EQ(link_.ReadTimer(14), "0");
}

TEST_F(CarouselSimTest, TurnTestAlternatesUntilAKey) {
  Connect({"--shovel-ms", "200", "--turn-ms", "200"});
  carousel_.InitializeCarousel();
  const std::size_t before = simulator_->Requests().size();
  // Margin: a cycle out and in takes about half a second; the key comes after 3 s.
  console_.PressAt(Steady::now() + 3s, 'k');
  carousel_.TurnTest();

  EXPECT_EQ(console_.KeysRead(), 1);
  EXPECT_TRUE(keyboard_.KeyBuffer().empty());
  EXPECT_FALSE(keyboard_.AbortRequested());
  std::vector<std::string> turns;
  for (const std::string& r : RequestsFrom(before))
    if (r == "ST 1702" || r == "RS 1702") turns.push_back(r);
  ASSERT_GE(turns.size(), 2u) << ::testing::PrintToString(RequestsFrom(before));
  EXPECT_EQ(turns.front(), "ST 1702");
  for (std::size_t i = 1; i < turns.size(); ++i) EXPECT_NE(turns[i], turns[i - 1]) << "at " << i;
  EXPECT_EQ(simulator_->Collisions(), 0) << simulator_->Log();
}

}  // namespace
