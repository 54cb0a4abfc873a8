#include "session/check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "serial/mapping/port_mapping.h"
#include "session/keyboard_operator.h"
#include "session/session_test_support.h"

namespace session {
namespace {

using ::testing::ElementsAre;

/// Every configuration word read twice, in the session's reading order.
const std::vector<std::string> kReadings = {
    "RD DM25", "RD DM25", "RD DM29", "RD DM29", "RD DM109", "RD DM109", "RD DM20", "RD DM20",
    "RD DM21", "RD DM21", "RD DM23", "RD DM23", "RD DM22", "RD DM22", "RD DM26", "RD DM26",
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// What the check tells its observer, one line each.
class RecordedEvents : public SessionObserver {
 public:
  void PortChosen(int port, std::string_view device) override {
    lines.push_back("port " + std::to_string(port) + " " + std::string(device));
  }
  void ComportOpened(int status) override { lines.push_back("open " + std::to_string(status)); }
  void LinkResult(bool up) override { lines.push_back(up ? "link up" : "link down"); }
  void ConfigurationWord(std::string_view label, std::optional<uint16_t> value) override {
    lines.push_back(std::string(label) + (value ? std::to_string(*value) : "-"));
  }
  void EscPressed() override { lines.push_back("esc"); }
  void MenuKey(std::string_view, std::string_view) override { lines.push_back("menu key"); }
  void ExitSteps() override { lines.push_back("exit steps"); }
  std::vector<std::string> lines;
};

/// A check's parts on fakes: COM1 answered by the scripted controller.
struct CheckBench {
  CheckBench() {
    port.SetResponder([this](const std::string& frame) { return controller.Answer(frame); });
    for (const auto& [word, value] : {std::pair<uint16_t, uint16_t>{25, 21}, {29, 9}, {109, 4711}, {20, 300},
                                      {21, 150}, {23, 420}, {22, 2000}, {26, 120}}) {
      controller.SetWord(word, value);
    }
  }
  /// The check as an operator at the console runs it: Esc on `screen` stops it.
  CheckResult Outcome(int number = 1) {
    OperatorKeys keys{screen, clock, events};
    return RunCheck(keys.stop, device, number, events);
  }

  console::ManualClock clock{testing::kStartMs};
  console::FakeConsole screen{clock};
  serial::FakeDevice device;
  serial::FakePort& port = device.Add(serial::DevicePathFor(1));
  testing::ScriptedController controller;
  RecordedEvents events;
};

class Check : public ::testing::Test, public CheckBench {};

TEST_F(Check, AHealthyControllerGetsCrTheAgreedReadingsAndCqAndNothingElse) {
  const CheckResult result = Outcome();
  EXPECT_EQ(port.Requests(), Join(Join({"CR"}, kReadings), {"CQ"}));
  EXPECT_EQ(result.Status(), check_status::kAnswered);
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.linkUp);
  EXPECT_EQ(result.reply, "CC");
  EXPECT_EQ(result.SerialNumber(), 4711);
  std::vector<std::string> words;
  for (const CheckedWord& word : result.words) {
    words.push_back(std::string(word.label) + " " + std::to_string(word.dataWord) + " " + std::to_string(*word.value));
  }
  EXPECT_THAT(words, ElementsAre("Levels 25 21", "CarPos 29 9", "S-Nbr 109 4711", "zOfs 20 300", "dzPlc 21 150",
                                 "zPth 23 420", "zXfer 22 2000", "dzXfer 26 120"));
  EXPECT_TRUE(result.NotRead().empty());
  EXPECT_TRUE(result.saidGoodbye);
  EXPECT_EQ(device.LastSettings().baud, 9600u);
  EXPECT_EQ(device.LastSettings().parity, 'E');
  EXPECT_EQ(screen.Transcript(), "") << "the check writes nothing on the console";
  EXPECT_THAT(events.lines, ElementsAre("port 1 " + serial::DevicePathFor(1), "open 0", "link up", "Levels 21",
                                        "CarPos 9", "S-Nbr  4711", "zOfs   300", "dzPlc  150", "zPth   420",
                                        "zXfer  2000", "dzXfer 120"));
}

TEST_F(Check, EachFailureHasItsStatusAndOnlyCrReadingsAndCqGoOut) {
  const struct {
    const char* name;
    // Arranges the failure; the port the check's requests would go to.
    std::function<serial::FakePort&(CheckBench&)> arrange;
    int number;
    int status;
    std::vector<std::string> requests;
  } cases[] = {
      {"no such device", [](CheckBench& c) -> serial::FakePort& { return c.port; }, 3, check_status::kLineNotOpened, {}},
      {"settings that did not take",
       [](CheckBench& c) -> serial::FakePort& { return c.device.Add(serial::DevicePathFor(2), EINVAL); }, 2,
       check_status::kLineNotOpened, {}},
      {"a silent controller",
       [](CheckBench& c) -> serial::FakePort& {
         c.controller.Reply("CR", "");
         return c.port;
       },
       1, check_status::kNoCommunication, {"CR", "CR", "CR", "CR", "CQ"}},
      {"an error answer",
       [](CheckBench& c) -> serial::FakePort& {
         c.controller.Reply("CR", "E1");
         return c.port;
       },
       1, check_status::kNoCommunication, {"CR", "CR", "CR", "CR", "CQ"}},
      {"\"CC\" and more",
       [](CheckBench& c) -> serial::FakePort& {
         c.controller.Reply("CR", "CCX");
         return c.port;
       },
       1, check_status::kNoCommunication, {"CR", "CQ"}},
      // Four attempts of one reading: an error answer is no word.
      {"a word that gives an error",
       [](CheckBench& c) -> serial::FakePort& {
         c.controller.Reply("RD DM23", "E2");
         return c.port;
       },
       1, check_status::kWordsNotRead,
       Join(Join({"CR"}, {"RD DM25", "RD DM25", "RD DM29", "RD DM29", "RD DM109", "RD DM109", "RD DM20", "RD DM20",
                          "RD DM21", "RD DM21"}),
            Join(std::vector<std::string>(4, "RD DM23"), {"RD DM22", "RD DM22", "RD DM26", "RD DM26", "CQ"}))},
  };
  for (const auto& c : cases) {
    CheckBench check;
    serial::FakePort& watched = c.arrange(check);
    const CheckResult result = check.Outcome(c.number);
    EXPECT_EQ(result.Status(), c.status) << c.name;
    EXPECT_EQ(watched.Requests(), c.requests) << c.name;
    for (const std::string& request : watched.Requests()) {
      EXPECT_TRUE(request == "CR" || request == "CQ" || request.rfind("RD DM", 0) == 0) << c.name << ": " << request;
    }
  }
}

TEST_F(Check, ALineThatDidNotOpenSaysWhyAndSendsNothing) {
  const CheckResult missing = Outcome(3);
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.openStatus, ENOENT);
  EXPECT_FALSE(missing.saidGoodbye);
  EXPECT_THAT(events.lines, ElementsAre("port 3 " + serial::DevicePathFor(3), "open " + std::to_string(ENOENT)));
}

TEST_F(Check, AWordThatCannotBeReadIsNamed) {
  controller.Reply("RD DM23", "E2");
  const CheckResult result = Outcome();
  EXPECT_THAT(result.NotRead(), ElementsAre("zPth"));
  EXPECT_EQ(result.SerialNumber(), 4711);
}

TEST_F(Check, EscDuringTheReadingsStopsThemAndCqStillGoesOut) {
  controller.OnRequest("RD DM109", [this] { screen.TypeChar(27, clock.NowMs()); });
  const CheckResult result = Outcome();
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.Status(), check_status::kStopped);
  const std::vector<std::string> requests = port.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "CQ");
  // Seen before the next request: S-Nbr's second reading no longer goes out.
  EXPECT_EQ(requests, (std::vector<std::string>{"CR", "RD DM25", "RD DM25", "RD DM29", "RD DM29", "RD DM109", "CQ"}));
  EXPECT_TRUE(std::find(requests.begin(), requests.end(), "RD DM20") == requests.end());
  EXPECT_THAT(result.NotRead(), ::testing::Contains("zOfs"));
  EXPECT_THAT(events.lines, ::testing::Contains("esc"));
}

TEST_F(Check, AnEndSignalStopsASilentLineAndCqGoesOutWhole) {
  controller.Reply("CR", "");
  controller.Reply("CQ", "");
  controller.OnRequest("CR", [this] {
    if (!screen.EndRequested()) screen.RequestEnd();
  });
  const CheckResult result = Outcome();
  EXPECT_TRUE(result.stopped);
  // "CR" is stopped after its first attempt; the goodbye gets all of its own.
  EXPECT_EQ(port.Requests(), (std::vector<std::string>{"CR", "CQ", "CQ", "CQ", "CQ"}));
}

// A peer that is not the controller: it acknowledges "CR" and then answers
// with what only looks like words. None of it is believed.
TEST_F(Check, OnlyWordsAsTheControllerWritesThemAreBelieved) {
  const struct {
    const char* name;
    std::string reply;  // to every reading
  } cases[] = {
      {"a stream of digits", "2912729127291272912729127291272912729127291272"},
      {"four digits", "4711"},
      {"six digits", "004711"},
      {"past 16 bits", "99999"},
      {"a sign", "+4711"},
      {"a blank", " 4711"},
      {"a parity error", std::string("04\0" "11", 5)},
  };
  for (const auto& c : cases) {
    CheckBench check;
    for (uint16_t word : {25, 29, 109, 20, 21, 23, 22, 26}) check.controller.Reply("RD DM" + std::to_string(word), c.reply);
    const CheckResult result = check.Outcome();
    EXPECT_TRUE(result.linkUp) << c.name;
    EXPECT_EQ(result.NotRead().size(), 8u) << c.name;
    EXPECT_EQ(result.Status(), check_status::kWordsNotRead) << c.name;
    EXPECT_EQ(result.SerialNumber(), std::nullopt) << c.name;
  }
}

TEST_F(Check, WordsThatNeverReadTwiceAlikeAreNotReadAndTheCheckEnds) {
  int turn = 0;
  controller.OnRequest("RD DM109", [&] { controller.SetWord(109, static_cast<uint16_t>(4711 + ++turn)); });
  const CheckResult result = Outcome();
  EXPECT_THAT(result.NotRead(), ElementsAre("S-Nbr"));
  EXPECT_EQ(result.Status(), check_status::kWordsNotRead);
  const std::vector<std::string> requests = port.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "RD DM109"), 10) << "five pairs, then given up";
  EXPECT_EQ(requests.back(), "CQ");
}

}  // namespace
}  // namespace session
