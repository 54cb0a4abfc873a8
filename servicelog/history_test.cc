// A device's history from a folder of real logs: visits oldest first
// whatever the file names, each visit's figure the median of its cycles,
// drift against the median of the first three visits, checks apart, and
// sessions that ended before the menu only when asked for.
#include "servicelog/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "servicelog/safe_text.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ServiceLogTest;

/// The lines of a history, up to the sequence of the folder's logs that ends it.
std::vector<std::string> LinesOf(const std::string& text) {
  // Splits the text at newlines, then drops the trailing block about the folder's log sequence so
  // tests can compare the history lines exactly. If no line starts that block, every line is kept.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // rfind with position 0 can only match at the start, so this is a prefix test for the first line
  // that opens the sequence block.
  const auto sequence = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.rfind("The folder's logs: ", 0) == 0; });
  // Erasing from the line before the block also removes the blank line that separates it from the
  // history. The begin check keeps sequence - 1 valid when the block opens the text.
  if (sequence != lines.end() && sequence != lines.begin()) lines.erase(sequence - 1, lines.end());
  return lines;
}

// Writes real logs into folder_ through ServiceLog, one helper per kind of session, and reads them
// back with ReadHistory. Each test writes its logs first, then calls Read once or more.
class HistoryTest : public ServiceLogTest {
 protected:
  /// One visit of device `serial`: a lift move with `faults` unanswered
  /// requests, and a turn test whose cycles take `cycles` seconds each,
  /// begun with the shovel out when `shovelOut`.
  void Visit(const std::string& iso, const std::string& stamp, uint16_t serial, const std::string& name,
             const std::string& ticket, std::vector<double> cycles, int faults = 0, bool shovelOut = false) {
    // start carries both the ISO time and the stamp the file is named after. This lets a test
    // write visits in any order and check that the history sorts them by time.
    LogSettings settings = Settings(folder_);
    settings.start = {iso, stamp};
    settings.ticket = ticket;
    // Resetting now_ makes every visit's cycle clock start from zero, whatever earlier visits did.
    now_ = 0;
    ServiceLog log(std::move(settings));
    // Notice accepted, operator named, port opened, link up, serial read, then menu shown. That is
    // the path a session takes to the menu. Without MenuShown the session would end before the
    // menu, as Refused does.
    log.NoticeAnswered(true);
    log.OperatorNamed(name);
    log.ComportOpened(0);
    log.LinkResult(true);
    // The serial read as the S-Nbr configuration word is what groups this visit under its device.
    // Visits with another serial, such as 815, do not count toward 4711.
    log.ConfigurationWord("S-Nbr  ", serial);
    log.MenuShown();
    // A third argument of 1 records the shovel as out. The turn test that follows is then left out
    // and shown with "*" instead of being compared.
    log.ReadingsShown(0, 0, shovelOut ? 1 : 0);
    log.MenuKey("F", "Higher x-Fer.Position");
    // Each fault is one transaction with a NoAnswer fault. With faults = 2 the visit's Faults
    // column reads 2, and the others read 0.
    for (int i = 0; i < faults; ++i) log.TransactionDone({"RD DM22", "", 4, 220, {{1, hostlink::Fault::NoAnswer}}});
    log.CommandDone();
    log.MenuKey("N", "Turn Test");
    // Cycles are timed between begins. One begin comes before the loop and one after each
    // duration, so four durations give five begins and four cycles. The JSON shows "cycles":4.
    log.TestCycleBegun(carousel::TestKind::Turn);
    for (const double seconds : cycles) {
      now_ += seconds;
      log.TestCycleBegun(carousel::TestKind::Turn);
    }
    log.TestEnded(carousel::TestKind::Turn, false);
    log.CommandDone();
    // A second Turn Test key with no cycles still counts as a command. Every visit therefore shows
    // 4 commands: F, N twice and Esc.
    log.MenuKey("N", "Turn Test");
    log.CommandDone();
    log.MenuKey("Esc", "Quit");
    log.End(false, false, 0);
  }
  // Four equal cycles make the visit's median exactly `turn`. This overload never sets the shovel
  // out.
  void Visit(const std::string& iso, const std::string& stamp, uint16_t serial, const std::string& name,
             const std::string& ticket, double turn, int faults = 0) {
    Visit(iso, stamp, serial, name, ticket, {turn, turn, turn, turn}, faults);
  }

  /// A check of `port`: the serial number when the controller answered.
  void Check(const std::string& iso, const std::string& stamp, int port, std::optional<uint16_t> serial, int status) {
    LogSettings settings = Settings(folder_);
    // RunKind::Check makes the session a check. Checks are listed apart and never counted as
    // visits.
    settings.kind = RunKind::Check;
    settings.start = {iso, stamp};
    ServiceLog log(std::move(settings));
    // Port n is named /dev/ttyS(n-1). Port 1 shows as "COM1 /dev/ttyS0" and port 2 as "COM2
    // /dev/ttyS1" in the expected tables.
    log.PortChosen(port, "/dev/ttyS" + std::to_string(port - 1));
    // Without a serial, the port open fails with 2. That check's result reads "line not opened",
    // and it belongs to no device.
    log.ComportOpened(serial ? 0 : 2);
    // The serial is only read when the controller answered. An unanswered check is still counted
    // by its port in the folder summary.
    if (serial) {
      log.LinkResult(true);
      log.ConfigurationWord("S-Nbr  ", serial);
    }
    log.End("check", status);
  }

  /// A session whose safety notice was refused: it ends before the menu.
  void Refused(const std::string& iso, const std::string& stamp) {
    LogSettings settings = Settings(folder_);
    settings.start = {iso, stamp};
    ServiceLog log(std::move(settings));
    log.NoticeAnswered(false);
    log.End(false, false, 0);
  }

  // EXPECT rather than ASSERT still returns the history after a reported problem, so the test's
  // later checks run and show their own failures.
  History Read() {
    std::string problem;
    History history = ReadHistory(folder_, problem);
    EXPECT_EQ(problem, "");
    return history;
  }
};

// Visits are oldest first by time, not by file name or write order. The baseline is the median of
// the first three visits: 1.0, 1.1 and 0.95 give 1.0. So 1.3 is +30% DRIFT and 0.7 is -30% DRIFT,
// while 1.2 is exactly 20% and gets no mark.
TEST_F(HistoryTest, VisitsOldestFirstWithDriftAgainstTheMedianOfTheFirstThree) {
  // Written out of order, in two time zones.
  Visit("2026-12-15T09:00:00+01:00", "2026-12-15T09-00-00", 4711, "Ann", "T-4", 1.3);
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max Muster", "T-1", 1.0, 2);
  // The -05:00 offset shows that a start time in another zone is still ordered by its instant. Its
  // date cell shows the run's local date.
  Visit("2026-12-13T02:00:00-05:00", "2026-12-13T02-00-00", 4711, "Ann", "T-2", 1.1);
  Visit("2026-12-14T09:00:00+01:00", "2026-12-14T09-00-00", 4711, "Ann", "T-3", 0.95);
  Visit("2026-12-16T09:00:00+01:00", "2026-12-16T09-00-00", 4711, "Bo", "T-5", 0.7);
  Visit("2026-12-17T09:00:00+01:00", "2026-12-17T09-00-00", 4711, "Bo", "T-6", 1.2);
  Visit("2026-12-13T10:00:00+01:00", "2026-12-13T10-00-00", 815, "Bo", "T-9", 2.0);
  // A .jsonl file that is no log is counted in notLogs rather than reported as a problem. Read
  // still expects an empty problem.
  std::ofstream(JoinPath(folder_, "notes.jsonl")) << "not a log\n";
  const History history = Read();
  EXPECT_EQ(history.notLogs, 1);
  EXPECT_THAT(LinesOf(FormatHistory(history, 4711, false, ReportFormat::Text)),
              ElementsAre("History of the device with serial number 4711: 6 visits, oldest first",
                          "  Date        Operator              Ticket        Commands                          Faults  "
                          "Turn                Shovel              Swap",
                          "  2026-12-12  Max Muster            T-1           4: F N\xC3\x97" "2 Esc                      "
                          "     2  1.000 s             -                   -",
                          "  2026-12-13  Ann                   T-2           4: F N\xC3\x97" "2 Esc                      "
                          "     0  1.100 s             -                   -",
                          "  2026-12-14  Ann                   T-3           4: F N\xC3\x97" "2 Esc                      "
                          "     0  0.950 s             -                   -",
                          "  2026-12-15  Ann                   T-4           4: F N\xC3\x97" "2 Esc                      "
                          "     0  1.300 s +30% DRIFT  -                   -",
                          "  2026-12-16  Bo                    T-5           4: F N\xC3\x97" "2 Esc                      "
                          "     0  0.700 s -30% DRIFT  -                   -",
                          "  2026-12-17  Bo                    T-6           4: F N\xC3\x97" "2 Esc                      "
                          "     0  1.200 s             -                   -",
                          "  Each figure is the median of a visit's cycle times. DRIFT marks one more than 20% away "
                          "from the",
                          "  baseline, slower (+) or faster (-): the median of the first three visits with the test:",
                          "    turn 1.000 s, of 2026-12-12 T-1, 2026-12-13 T-2, 2026-12-14 T-3",
                          "  A drifting cycle time is how wear shows before a part fails.", "",
                          "Checks of this device: 0, oldest first, one line for each run of like results", "  none"));
}

TEST_F(HistoryTest, NoOneVisitSetsTheBaselineAndATurnTestWithTheShovelOutIsLeftOut) {
  // The first visit found the shovel left out: each step pulled it in and
  // out again, so its cycles took twice as long. The second had the turn
  // slowed by half.
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max", "T-1", {4.2, 4.2, 4.2}, 0, true);
  Visit("2026-12-13T09:00:00+01:00", "2026-12-13T09-00-00", 4711, "Max", "T-2", 3.0);
  Visit("2026-12-14T09:00:00+01:00", "2026-12-14T09-00-00", 4711, "Max", "T-3", 2.0);
  Visit("2026-12-15T09:00:00+01:00", "2026-12-15T09-00-00", 4711, "Max", "T-4", 2.0);
  const std::vector<std::string> lines = LinesOf(FormatHistory(Read(), 4711, false, ReportFormat::Text));
  ASSERT_GE(lines.size(), 10u);
  EXPECT_THAT(lines[2], HasSubstr("  4.200 s *           -"));
  EXPECT_THAT(lines[3], HasSubstr("  3.000 s +50% DRIFT  -"));
  EXPECT_THAT(lines[4], HasSubstr("  2.000 s             -"));
  // A plain string used as a matcher is compared for equality, so these two lines must match
  // whole.
  EXPECT_THAT(lines[8], "    turn 2.000 s, of 2026-12-13 T-2, 2026-12-14 T-3, 2026-12-15 T-4");
  EXPECT_THAT(lines[9], "  * left out, not compared: the shovel was out: each step also pulled it in and put it out "
                        "again.");
}

// Sorted, 1.0, 1.0, 1.1, 1.2, 9.0 have the median 1.1, so the 9.0 outlier has no effect. The two
// cycles 2.0 and 3.0 give 2.5, the mean of the middle pair. With only two visits there is no
// baseline: the text says "none yet" and the JSON seconds is null while it still lists the visits.
TEST_F(HistoryTest, AVisitsFigureIsTheMedianOfItsCyclesAndABaselineNeedsThreeVisits) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max", "T-1", {1.0, 1.1, 9.0, 1.0, 1.2});
  Visit("2026-12-13T09:00:00+01:00", "2026-12-13T09-00-00", 4711, "Max", "T-2", {2.0, 3.0});
  const History history = Read();
  const std::vector<std::string> lines = LinesOf(FormatHistory(history, 4711, false, ReportFormat::Text));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_THAT(lines[2], HasSubstr("  1.100 s             -"));
  EXPECT_THAT(lines[3], HasSubstr("  2.500 s             -"));
  EXPECT_EQ(lines[6], "    turn none yet: 2 visits with the test (2026-12-12 T-1, 2026-12-13 T-2)");
  EXPECT_THAT(FormatHistory(history, 4711, false, ReportFormat::Json),
              HasSubstr("\"baselines\":{\"turn\":{\"seconds\":null,\"visits\":[{\"start\":\"2026-12-12T09:00:00+01:00\""));
}

// Drift needs more than a fifth either way, so exactly 1.2 and 0.8 are no drift. change is the
// ratio minus one: 1.5 against 1.0 gives 0.5. A zero baseline gives no direction, and so does one
// so small that the ratio would overflow a double (1e9 / 1e-320).
TEST(DriftTest, MoreThanAFifthAwayEitherWay) {
  EXPECT_EQ(DriftOf(1.2, 1.0).direction, "");
  EXPECT_EQ(DriftOf(1.201, 1.0).direction, "slower");
  EXPECT_EQ(DriftOf(0.8, 1.0).direction, "");
  EXPECT_EQ(DriftOf(0.799, 1.0).direction, "faster");
  EXPECT_DOUBLE_EQ(DriftOf(1.5, 1.0).change, 0.5);
  EXPECT_EQ(DriftOf(1.0, 0.0).direction, "");
  EXPECT_EQ(DriftOf(1e9, 1e-320).direction, "");
}

// Two answered checks on the same port with the same result form one run: a single line from the
// first to the last, with a count of 2. The visit line still says 1 visit. The unanswered check on
// port 2 has no serial, so only the folder summary counts it, giving 3 checks there.
TEST_F(HistoryTest, ChecksAreNoVisitsAndSessionsThatEndedBeforeTheMenuShowOnlyWhenAsked) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max", "T-1", 1.0);
  Check("2026-12-12T10:00:00+01:00", "2026-12-12T10-00-00", 1, 4711, 0);
  Check("2026-12-12T10:05:00+01:00", "2026-12-12T10-05-00", 1, 4711, 0);
  Check("2026-12-12T10:10:00+01:00", "2026-12-12T10-10-00", 2, std::nullopt, 3);
  Refused("2026-12-12T11:00:00+01:00", "2026-12-12T11-00-00");
  const History history = Read();
  const std::string device = FormatHistory(history, 4711, false, ReportFormat::Text);
  EXPECT_THAT(LinesOf(device)[0], "History of the device with serial number 4711: 1 visit, oldest first");
  EXPECT_THAT(device, HasSubstr("Checks of this device: 2, oldest first, one line for each run of like results\n"
                                "  From              To                Checks  Result            Port\n"
                                "  2026-12-12 10:00  2026-12-12 10:05       2  answered          COM1 /dev/ttyS0\n"));
  // In the device list, 4711 shows its 2 checks in the Checks column next to its one visit.
  const std::string devices = FormatHistory(history, std::nullopt, false, ReportFormat::Text);
  EXPECT_THAT(devices, HasSubstr("    4711       1  2026-12-12  Max                   T-1           -                "
                                 "              2\n"));
  EXPECT_THAT(devices, HasSubstr("Checks in the log folder: 3, by port, each with its last\n"));
  EXPECT_THAT(devices, HasSubstr("  COM1 /dev/ttyS0                                2  2026-12-12 10:05  answered     "
                                 "       4711\n"));
  EXPECT_THAT(devices, HasSubstr("  COM2 /dev/ttyS1                                1  2026-12-12 10:10  line not "
                                 "opened        -\n"));
  // Without `all` the refused session is only counted, with a hint. With `all` it is listed along
  // with its reason.
  EXPECT_THAT(devices, HasSubstr("  1 session ended before the menu (--all lists it)\n"));
  EXPECT_THAT(FormatHistory(history, std::nullopt, true, ReportFormat::Text),
              HasSubstr("Sessions that ended before the menu: 1\n"));
  EXPECT_THAT(FormatHistory(history, std::nullopt, true, ReportFormat::Text), HasSubstr("notice refused"));
}

// Devices come in ascending serial order, so 815 precedes 4711. Each shows its visit count and the
// latest visit by time, whose operator and ticket fill the row. The same summary appears as JSON
// objects and under a CSV header.
TEST_F(HistoryTest, EveryDeviceWithItsLastVisit) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max Muster", "T-1", 1.0);
  Visit("2026-12-14T09:00:00+01:00", "2026-12-14T09-00-00", 4711, "Ann", "T-3", 1.0);
  Visit("2026-12-13T10:00:00+01:00", "2026-12-13T10-00-00", 815, "Bo", "T-9", 2.0);
  const History history = Read();
  EXPECT_THAT(LinesOf(FormatHistory(history, std::nullopt, false, ReportFormat::Text)),
              ElementsAre("Devices in the log folder: 2, each with its last visit",
                          "  Serial  Visits  Last visit  Operator              Ticket        Site                     "
                          " Checks",
                          "     815       1  2026-12-13  Bo                    T-9           -                        "
                          "      0",
                          "    4711       2  2026-12-14  Ann                   T-3           -                        "
                          "      0",
                          "", "Checks in the log folder: 0, by port, each with its last", "  none"));
  EXPECT_THAT(FormatHistory(history, std::nullopt, false, ReportFormat::Json),
              HasSubstr("{\"serialNumber\":4711,\"visits\":2,\"lastVisit\":{\"start\":\"2026-12-14T09:00:00+01:00\","
                        "\"operator\":\"Ann\",\"ticket\":\"T-3\""));
  EXPECT_THAT(LinesOf(FormatHistory(history, std::nullopt, false, ReportFormat::Csv))[0],
              "serial_number,visits,last_visit,operator,ticket,site,checks,last_check,last_check_result,log");
}

// 1.19 is 19% slower, so change is 0.190 and drift is null. 1.25 is 25% slower and marked
// "slower". The CSV has a header and five visit rows, and its fourth and fifth rows carry the same
// change and drift as the JSON.
TEST_F(HistoryTest, JsonAndCsvMarkTheSameDrift) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max", "T-1", 1.0);
  Visit("2026-12-13T09:00:00+01:00", "2026-12-13T09-00-00", 4711, "Max", "T-2", 1.0);
  Visit("2026-12-14T09:00:00+01:00", "2026-12-14T09-00-00", 4711, "Max", "T-3", 1.0);
  Visit("2026-12-15T09:00:00+01:00", "2026-12-15T09-00-00", 4711, "Max", "T-4", 1.19);
  Visit("2026-12-16T09:00:00+01:00", "2026-12-16T09-00-00", 4711, "Max", "T-5", 1.25);
  const History history = Read();
  const std::string json = FormatHistory(history, 4711, false, ReportFormat::Json);
  EXPECT_THAT(json, ::testing::StartsWith("{\"format\":\"carousel-service history\",\"formatVersion\":1,"));
  EXPECT_THAT(json, HasSubstr("\"ticket\":\"T-4\",\"site\":null,\"user\":\"tech@bench-pc\",\"commands\":4,"
                              "\"keys\":\"F N\xC3\x97" "2 Esc\",\"faults\":0,\"lineLosses\":0,\"endReason\":\"Esc\","
                              "\"exitStatus\":0,\"tests\":{\"turn\":{\"seconds\":1.190,\"cycles\":4,\"leftOutCycles\":0,"
                              "\"leftOutSeconds\":null,\"leftOutWhy\":null,\"change\":0.190,\"drift\":null},"
                              "\"shovel\":null,\"swap\":null}"));
  EXPECT_THAT(json, HasSubstr("\"seconds\":1.250,\"cycles\":4,\"leftOutCycles\":0,\"leftOutSeconds\":null,"
                              "\"leftOutWhy\":null,\"change\":0.250,\"drift\":\"slower\"}"));
  const std::vector<std::string> csv = LinesOf(FormatHistory(history, 4711, false, ReportFormat::Csv));
  ASSERT_EQ(csv.size(), 6u);
  EXPECT_THAT(csv[4], HasSubstr(",1.190,4,,0.190,,,,,,,,,,,"));
  EXPECT_THAT(csv[5], HasSubstr(",1.250,4,,0.250,slower,"));
}

// Each log names the one before it. After removing the second of four, the sequence reports one
// fault. The finding names the log whose predecessor is gone and the missing file, in the text for
// one device, in the device list and in the JSON.
TEST_F(HistoryTest, ALogDeletedBetweenTwoOthersIsNamedAfterTheHistory) {
  for (const char* day : {"12", "13", "14", "15"}) {
    Visit(std::string("2026-12-") + day + "T09:00:00+01:00", std::string("2026-12-") + day + "T09-00-00", 4711, "Max",
          std::string("T-") + day, 1.0);
  }
  EXPECT_THAT(FormatHistory(Read(), 4711, false, ReportFormat::Text),
              HasSubstr("\nThe folder's logs: 4 logs, each naming the one before it\n  Hash of the last line of the "
                        "newest log, 2026-12-15T09-00-00.jsonl: "));
  // u8path treats the joined path as UTF-8 on every platform.
  std::filesystem::remove(std::filesystem::u8path(JoinPath(folder_, "2026-12-13T09-00-00.jsonl")));
  const History history = Read();
  EXPECT_THAT(FormatHistory(history, 4711, false, ReportFormat::Text),
              HasSubstr("\nThe folder's logs: 3 logs: 1 fault in their sequence\n  the log before "
                        "2026-12-14T09-00-00.jsonl is missing: 2026-12-13T09-00-00.jsonl is not in the folder (deleted, "
                        "or moved away)\n"));
  EXPECT_THAT(FormatHistory(history, std::nullopt, false, ReportFormat::Text), HasSubstr("1 fault in their sequence"));
  EXPECT_THAT(FormatHistory(history, 4711, false, ReportFormat::Json),
              HasSubstr("\"sequence\":{\"logs\":3,\"linked\":1,\"unchained\":0,\"intact\":false,\"findings\":[{\"kind\":"
                        "\"missing\",\"file\":\"2026-12-14T09-00-00.jsonl\",\"other\":\"2026-12-13T09-00-00.jsonl\""));
}

// A serial with no logs still gets a history: 0 visits, a line saying so and an empty checks
// section.
TEST_F(HistoryTest, AnUnknownDeviceHasNoVisits) {
  Visit("2026-12-12T09:00:00+01:00", "2026-12-12T09-00-00", 4711, "Max", "T-1", 1.0);
  const History history = Read();
  EXPECT_THAT(LinesOf(FormatHistory(history, 9, false, ReportFormat::Text)),
              ElementsAre("History of the device with serial number 9: 0 visits, oldest first",
                          "  no visit of this device in the log folder", "",
                          "Checks of this device: 0, oldest first, one line for each run of like results", "  none"));
}

}  // namespace
}  // namespace servicelog

namespace servicelog {
namespace {

// The records are built straight from text, so no ServiceLog escaping applies. Control sequences
// and a truncated multibyte start time sit in the fields, file names and folder note. Every
// format, with and without `all`, for one device and for all, must come out terminal-safe.
TEST(HistoryOfHostileLogs, NothingInALogActsOnTheTerminal) {
  // A start time cut inside a UTF-8 sequence, and control sequences in every text.
  const std::string log =
      "{\"t\":0,\"event\":\"start\",\"detail\":\"x\",\"time\":\"20\xe2\x94-12\\u001b[2J\",\"ticket\":\"\\u009b8m\"}\n"
      "{\"t\":1,\"event\":\"operator\",\"detail\":\"Eve\\u001b]2;owned\\u0007\"}\n"
      "{\"t\":2,\"event\":\"configuration\",\"detail\":\"x\",\"word\":\"S-Nbr\",\"value\":7,\"read\":true}\n"
      "{\"t\":2,\"event\":\"port\",\"detail\":\"COM1 \\u202e\\u001b[8m\",\"port\":1}\n"
      "{\"t\":2.5,\"event\":\"menu\",\"detail\":\"shown\"}\n"
      "{\"t\":3,\"event\":\"key\",\"detail\":\"x\",\"key\":\"\\u001b[8m\",\"command\":\"x\"}\n";
  const std::string check =
      "{\"t\":0,\"event\":\"start\",\"detail\":\"x\",\"time\":\"\\u001b[2J\",\"kind\":\"check\"}\n"
      "{\"t\":2,\"event\":\"port\",\"detail\":\"COM1 \\u202e\\u001b[8m\",\"port\":1}\n"
      "{\"t\":2,\"event\":\"configuration\",\"detail\":\"x\",\"word\":\"S-Nbr\",\"value\":7,\"read\":true}\n";
  History history;
  history.runs.push_back(SummaryOf(RecordOfText(log), "\x1b[2J.jsonl"));
  history.runs.push_back(SummaryOf(RecordOfText(check), "\xe2\x80\xae.jsonl"));
  history.folderNote = "the group \x1b[8m may write to it";
  for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Json, ReportFormat::Csv}) {
    for (const bool all : {false, true}) {
      // Streaming the output on failure shows which text got through.
      EXPECT_TRUE(IsTerminalSafe(FormatHistory(history, 7, all, format))) << FormatHistory(history, 7, all, format);
      EXPECT_TRUE(IsTerminalSafe(FormatHistory(history, std::nullopt, all, format)));
    }
  }
}

}  // namespace
}  // namespace servicelog
