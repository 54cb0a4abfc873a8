// A device's history from a folder of real logs: oldest first whatever the
// file names, drift marked against the first mean, one line per device.
#include "servicelog/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "servicelog/safe_text.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ServiceLogTest;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class HistoryTest : public ServiceLogTest {
 protected:
  /// One session of device `serial`: a turn test whose cycles take `turn`
  /// seconds, and `faults` unanswered requests.
  void Visit(const std::string& iso, const std::string& stamp, uint16_t serial, const std::string& name,
             const std::string& ticket, double turn, int faults = 0) {
    LogSettings settings = Settings(folder_);
    settings.start = {iso, stamp};
    settings.ticket = ticket;
    now_ = 0;
    ServiceLog log(std::move(settings));
    log.NoticeAnswered(true);
    log.OperatorNamed(name);
    log.ComportOpened(0);
    log.LinkResult(true);
    log.ConfigurationWord("S-Nbr  ", serial);
    log.MenuShown();
    log.MenuKey("F", "Higher x-Fer.Position");
    for (int i = 0; i < faults; ++i) log.TransactionDone({"RD DM22", "", 4, 220, {{1, hostlink::Fault::NoAnswer}}});
    log.CommandDone();
    log.MenuKey("N", "Turn Test");
    for (int i = 0; i < 5; ++i) {
      now_ += turn;
      log.TestCycleBegun(carousel::TestKind::Turn);
    }
    log.TestEnded(carousel::TestKind::Turn, false);
    log.CommandDone();
    log.MenuKey("N", "Turn Test");
    log.CommandDone();
    log.MenuKey("Esc", "Quit");
    log.End(false, false, 0);
  }
};

TEST_F(HistoryTest, OneDeviceOldestFirstWithDriftMarked) {
  // Written out of order, in two time zones; the third is 30% slower.
  Visit("2026-12-14T09:00:00+01:00", "2026-12-14T09-00-00", 4711, "Ann", "T-3", 1.3);
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max Muster", "T-1", 1.0, 2);
  Visit("2026-12-13T02:00:00-05:00", "2026-12-13T02-00-00", 4711, "Ann", "T-2", 1.1);
  Visit("2026-12-13T10:00:00+01:00", "2026-12-13T10-00-00", 815, "Bo", "T-9", 2.0);
  std::ofstream(JoinPath(folder_, "notes.jsonl")) << "not a log\n";
  std::string problem;
  const History history = ReadHistory(folder_, problem);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(history.notLogs, 1);
  EXPECT_THAT(LinesOf(FormatHistory(history, 4711, ReportFormat::Text)),
              ElementsAre("History of the device with serial number 4711: 3 sessions, oldest first",
                          "  Date        Operator              Ticket        Commands                          Faults  "
                          "Turn                Shovel              Swap",
                          "  2026-12-12  Max Muster            T-1           4: F N\xC3\x97" "2 Esc                      "
                          "     2  1.000 s             -                   -",
                          "  2026-12-13  Ann                   T-2           4: F N\xC3\x97" "2 Esc                      "
                          "     0  1.100 s             -                   -",
                          "  2026-12-14  Ann                   T-3           4: F N\xC3\x97" "2 Esc                      "
                          "     0  1.300 s +30% DRIFT  -                   -",
                          "  Mean cycle times per test; DRIFT marks a mean more than 20% above the first one recorded "
                          "(turn 1.000 s on 2026-12-12).",
                          "  A drifting cycle time is how wear shows before a part fails."));
}

TEST_F(HistoryTest, EveryDeviceWithItsLastVisit) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max Muster", "T-1", 1.0);
  Visit("2026-12-14T09:00:00+01:00", "2026-12-14T09-00-00", 4711, "Ann", "T-3", 1.0);
  Visit("2026-12-13T10:00:00+01:00", "2026-12-13T10-00-00", 815, "Bo", "T-9", 2.0);
  std::string problem;
  const History history = ReadHistory(folder_, problem);
  EXPECT_THAT(LinesOf(FormatHistory(history, std::nullopt, ReportFormat::Text)),
              ElementsAre("Devices in the log folder: 2, each with its last visit",
                          "  Serial  Sessions  Last visit  Operator              Ticket        Site",
                          "     815         1  2026-12-13  Bo                    T-9           -",
                          "    4711         2  2026-12-14  Ann                   T-3           -"));
  EXPECT_THAT(FormatHistory(history, std::nullopt, ReportFormat::Json),
              HasSubstr("{\"serialNumber\":4711,\"sessions\":2,\"lastVisit\":\"2026-12-14T09:00:00+01:00\","
                        "\"operator\":\"Ann\",\"ticket\":\"T-3\""));
  EXPECT_THAT(LinesOf(FormatHistory(history, std::nullopt, ReportFormat::Csv))[0],
              "serial_number,sessions,last_visit,operator,ticket,site,log");
}

TEST_F(HistoryTest, JsonAndCsvMarkTheSameDrift) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max", "T-1", 1.0);
  Visit("2026-12-13T09:00:00+01:00", "2026-12-13T09-00-00", 4711, "Max", "T-2", 1.19);
  Visit("2026-12-14T09:00:00+01:00", "2026-12-14T09-00-00", 4711, "Max", "T-3", 1.25);
  std::string problem;
  const History history = ReadHistory(folder_, problem);
  const std::string json = FormatHistory(history, 4711, ReportFormat::Json);
  EXPECT_THAT(json, HasSubstr("\"ticket\":\"T-2\",\"site\":\"\",\"commands\":4,\"keys\":\"F N\xC3\x97" "2 Esc\","
                              "\"faults\":0,\"lineLosses\":0,\"meanCycleSeconds\":{\"turn\":1.190,\"shovel\":null,"
                              "\"swap\":null},\"drift\":{\"turn\":false,\"shovel\":false,\"swap\":false}"));
  EXPECT_THAT(json, HasSubstr("\"meanCycleSeconds\":{\"turn\":1.250,\"shovel\":null,\"swap\":null},"
                              "\"drift\":{\"turn\":true,"));
  const std::vector<std::string> csv = LinesOf(FormatHistory(history, 4711, ReportFormat::Csv));
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_THAT(csv[2], HasSubstr(",1.190,,,,,,"));
  EXPECT_THAT(csv[3], HasSubstr(",1.250,yes,,,,,"));
}

TEST_F(HistoryTest, AnUnknownDeviceHasNoSessions) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max", "T-1", 1.0);
  std::string problem;
  const History history = ReadHistory(folder_, problem);
  EXPECT_THAT(LinesOf(FormatHistory(history, 9, ReportFormat::Text)),
              ElementsAre("History of the device with serial number 9: 0 sessions, oldest first",
                          "  no session of this device in the log folder"));
}

}  // namespace
}  // namespace servicelog

namespace servicelog {
namespace {

TEST(HistoryOfHostileLogs, NothingInALogActsOnTheTerminal) {
  // A start time cut inside a UTF-8 sequence, and control sequences in every text.
  const std::string log =
      "{\"t\":0,\"event\":\"start\",\"detail\":\"x\",\"time\":\"20\xe2\x94-12\\u001b[2J\",\"ticket\":\"\\u009b8m\"}\n"
      "{\"t\":1,\"event\":\"operator\",\"detail\":\"Eve\\u001b]2;owned\\u0007\"}\n"
      "{\"t\":2,\"event\":\"configuration\",\"detail\":\"x\",\"word\":\"S-Nbr\",\"value\":7,\"read\":true}\n"
      "{\"t\":3,\"event\":\"key\",\"detail\":\"x\",\"key\":\"\\u001b[8m\",\"command\":\"x\"}\n";
  History history;
  history.sessions.push_back(SummaryOf(RecordOfText(log), "\x1b[2J.jsonl"));
  for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Json, ReportFormat::Csv}) {
    EXPECT_TRUE(IsTerminalSafe(FormatHistory(history, 7, format))) << FormatHistory(history, 7, format);
    EXPECT_TRUE(IsTerminalSafe(FormatHistory(history, std::nullopt, format)));
  }
}

}  // namespace
}  // namespace servicelog
