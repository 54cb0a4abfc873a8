// The session's reports to its observers, on the session fakes: what the
// service log hears, and that hearing it changes nothing on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "serial/mapping/port_mapping.h"
#include "servicelog/service_log.h"
#include "session/session.h"
#include "session/session_test_support.h"

namespace servicelog {
namespace {

using session::testing::CharKey;
using session::testing::kMenuMs;
using session::testing::kStartMs;
using session::testing::ScriptedController;
using testing::ElementsAre;

/// Writes down every report as one short text.
class Recorder : public session::SessionObserver, public hostlink::TransactionObserver {
 public:
  void NoticeAnswered(bool accepted) override { Note(accepted ? "notice accepted" : "notice refused"); }
  void PortChosen(int port, std::string_view device) override {
    Note("port " + std::to_string(port) + " " + std::string(device));
  }
  void PortInvalid() override { Note("port invalid"); }
  void OperatorNamed(std::string_view name) override { Note("operator " + std::string(name)); }
  void ComportOpened(int status) override { Note("open comport " + std::to_string(status)); }
  void LinkResult(bool up) override { Note(up ? "link up" : "link down"); }
  void ConfigurationWord(std::string_view label, std::optional<uint16_t> value) override {
    Note("word " + std::string(label) + (value ? std::to_string(*value) : "not read"));
  }
  void CommandDone() override { Note("done"); }
  void EscPressed() override { Note("esc"); }
  void ExitSteps() override { Note("exit steps"); }
  void MenuShown() override { record.push_back("menu shown"); }
  void ResetAnswered(bool confirmed) override { record.push_back(confirmed ? "reset confirmed" : "reset declined"); }
  void ReadingsShown(uint16_t lift, uint16_t turn, uint16_t shovel) override {
    record.push_back("readings " + std::to_string(lift) + " " + std::to_string(turn) + " " + std::to_string(shovel));
  }
  void LiftTargetSent(uint16_t target) override { record.push_back("lift target " + std::to_string(target)); }
  void LiftReported(bool ready) override { record.push_back(ready ? "lift ready" : "lift not awaited"); }
  void TestCycleBegun(carousel::TestKind test) override { record.push_back("cycle " + Test(test)); }
  void TestEnded(carousel::TestKind test, bool byEsc) override {
    record.push_back("test end " + Test(test) + (byEsc ? " by Esc" : " by a key"));
  }
  void MenuKey(std::string_view key, std::string_view command) override {
    Note("key " + std::string(key) + " " + std::string(command));
    record.push_back("key " + std::string(key));
  }
  void TransactionDone(const hostlink::Transaction& t) override {
    frames.insert(frames.end(), static_cast<std::size_t>(t.attempts), std::string(t.request));
    if (!t.faults.empty()) Note("faults " + std::string(t.request) + " " + std::to_string(t.faults.size()));
  }

  /// The reports other than requests.
  std::vector<std::string> events;
  /// Every frame the transactions sent, once per attempt.
  std::vector<std::string> frames;
  /// The keys and what the service record hears besides: the menu, the
  /// readings shown, reset answers, lift moves and test cycles.
  std::vector<std::string> record;

 private:
  static std::string Test(carousel::TestKind test) {
    return test == carousel::TestKind::Turn ? "turn" : test == carousel::TestKind::Shovel ? "shovel" : "swap";
  }
  void Note(std::string text) { events.push_back(std::move(text)); }
};

/// A whole program run on fakes, as the session tests drive one, with a recorder.
class SessionEvents : public session::testing::ProgramOnFakes {
 protected:
  /// The events from the first menu key on.
  std::vector<std::string> FromTheMenu() const {
    auto first = std::find_if(recorder.events.begin(), recorder.events.end(),
                              [](const std::string& e) { return e.rfind("key ", 0) == 0; });
    return {first, recorder.events.end()};
  }

  Recorder recorder;
};

TEST_F(SessionEvents, AStartUpReportsEachStepAndEveryFrame) {
  controller.SetWord(109, 4711);  // the serial number
  Operator("1", "Max");
  MenuKeys({CharKey(27)});
  ASSERT_EQ(session::RunSession(screen, clock, device, recorder, &recorder), 0);
  const std::vector<std::string> start(recorder.events.begin(), recorder.events.begin() + 13);
  EXPECT_THAT(start, ElementsAre("notice accepted", "port 1 " + serial::DevicePathFor(1), "operator Max",
                                 "open comport 0", "link up", "word Levels 0", "word CarPos 0",
                                 "word S-Nbr  4711", "word zOfs   0", "word dzPlc  0", "word zPth   0",
                                 "word zXfer  0", "word dzXfer 0"));
  EXPECT_THAT(FromTheMenu(), ElementsAre("key Esc Quit", "done", "exit steps"));
  EXPECT_EQ(recorder.frames, port.Requests());
}

TEST_F(SessionEvents, KeysTheirCommandsAndAnEscThatStopsATest) {
  Operator("1");
  // The turn test runs until a key: Esc stops it, another Esc quits.
  MenuKeys({CharKey('x'), CharKey('n'), CharKey('N'), CharKey(27), CharKey(27)});
  ASSERT_EQ(session::RunSession(screen, clock, device, recorder, &recorder), 0);
  EXPECT_THAT(FromTheMenu(), ElementsAre("key x ", "done", "key n Turn In/Out", "done", "key N Turn Test", "esc",
                                         "done", "key Esc Quit", "done", "exit steps"));
  EXPECT_EQ(recorder.frames, port.Requests());
}

TEST_F(SessionEvents, TheMenuReadingsResetAnswersLiftMovesAndTestCycles) {
  controller.SetWord(6, 2120);   // the lift stands at the upper transfer position
  controller.SetWord(22, 2000);  // zXfer
  controller.SetWord(26, 120);   // dzXfer
  controller.Reply("RD T17", "1");  // the swap stands at its reset end
  Operator("1");
  // A declined and a confirmed reset, a lift move, a shovel test stopped by a
  // key, a swap test stopped by Esc, and Esc at the menu.
  MenuKeys({CharKey('R'), CharKey('n'), CharKey('R'), CharKey('y'), CharKey('f'), CharKey('S'), CharKey('x'),
            CharKey('W'), CharKey(27), CharKey(27)});
  ASSERT_EQ(session::RunSession(screen, clock, device, recorder, &recorder), 0);
  std::vector<std::string> seen, readings;
  for (const std::string& e : recorder.record) {
    if (e.rfind("readings ", 0) == 0) readings.push_back(e);
    else if (seen.empty() || e != seen.back()) seen.push_back(e);  // a run of cycles as one
  }
  EXPECT_THAT(seen, ElementsAre("menu shown", "key R", "reset declined", "key R", "reset confirmed", "key f",
                                "lift target 2000", "lift ready", "key S", "cycle shovel",
                                "test end shovel by a key", "key W", "cycle swap", "test end swap by Esc", "key Esc"));
  EXPECT_GT(std::count(recorder.record.begin(), recorder.record.end(), "cycle shovel"), 1);
  // Before each key the values on the screen: the lift at 2000 after the move.
  ASSERT_EQ(readings.size(), 6u);
  EXPECT_THAT(readings.front(), ::testing::StartsWith("readings 2120 0 "));
  EXPECT_THAT(readings[3], ::testing::StartsWith("readings 2000 0 "));
  EXPECT_EQ(recorder.frames, port.Requests());
}

TEST_F(SessionEvents, NoAnswerToTheCommunicationRequest) {
  controller.Reply("CR", "");
  Operator("1");
  ASSERT_EQ(session::RunSession(screen, clock, device, recorder, &recorder), session::kNoLink);
  EXPECT_THAT(recorder.events, ElementsAre("notice accepted", "port 1 " + serial::DevicePathFor(1), "operator Ann",
                                           "open comport 0", "faults CR 4", "link down", "exit steps"));
  EXPECT_EQ(recorder.frames, port.Requests());
}

TEST_F(SessionEvents, ARefusedNoticeAndAnInvalidPort) {
  screen.TypeChar('n', kStartMs + 1);
  screen.TypeChar('q', kStartMs + 2);
  ASSERT_EQ(session::RunSession(screen, clock, device, recorder, &recorder), 0);
  EXPECT_THAT(recorder.events, ElementsAre("notice refused"));

  Recorder second;
  console::ManualClock clock2{kStartMs};
  console::FakeConsole screen2(clock2, 80, 25);
  screen2.TypeChar('y', kStartMs + 1);
  screen2.TypeLine("one");
  EXPECT_EQ(session::RunSession(screen2, clock2, device, second, &second), session::kInvalidNumericInput);
  EXPECT_THAT(second.events, ElementsAre("notice accepted", "port invalid"));
}

TEST_F(SessionEvents, ListeningChangesNothingOnTheWireOrTheScreen) {
  Operator("1");
  MenuKeys({CharKey('n'), CharKey('N'), CharKey(27), CharKey(27)});
  ASSERT_EQ(session::RunSession(screen, clock, device), 0);

  console::ManualClock clock2{kStartMs};
  console::FakeConsole screen2(clock2, 80, 25);
  serial::FakeDevice device2;
  serial::FakePort& port2 = device2.Add(serial::DevicePathFor(1));
  ScriptedController controller2;
  port2.SetResponder([&](const std::string& frame) { return controller2.Answer(frame); });
  screen2.TypeChar('y', kStartMs + 1);
  screen2.TypeLine("1");
  screen2.TypeLine("Ann");
  int64_t at = kMenuMs;
  for (const console::KeyEvent& key : {CharKey('n'), CharKey('N'), CharKey(27), CharKey(27)}) {
    screen2.TypeKey(key, at);
    at += 60'000;
  }
  const std::string folder = (std::filesystem::temp_directory_path() / "session-events-log").string();
  std::filesystem::remove_all(folder);
  int status = -1;
  {
    LogSettings settings;
    settings.folder = folder;
    settings.start = {"2026-12-12T10:00:00+00:00", "2026-12-12T10-00-00"};
    ServiceLog log(std::move(settings));
    status = session::RunSession(screen2, clock2, device2, log, &log);
    ASSERT_EQ(log.Problem(), "");
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(port2.Requests(), port.Requests());
  EXPECT_EQ(screen2.Transcript(), screen.Transcript());
}

}  // namespace
}  // namespace servicelog
