// The service report: a session written by the real writer on a hand-moved
// clock, read back in each format; the statistics, the outcomes, and what a
// damaged or hostile log does to it.
#include "servicelog/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "carousel_version.h"
#include "servicelog/log_state.h"
#include "servicelog/safe_text.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ServiceLogTest;

// Splits on newlines with getline, so a final newline adds no empty element, while a blank line
// inside the text becomes an empty string, the end mark that Section looks for.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The lines of a report's section, from its heading to the blank line after it.
std::vector<std::string> Section(const std::string& report, const std::string& heading) {
  const std::vector<std::string> lines = LinesOf(report);
  // Matches a whole line, so only an unindented heading such as "Commands" is found, and the
  // indented field lines under it never match. A missing heading gives an empty list, which then
  // fails ElementsAre by its count.
  auto it = std::find(lines.begin(), lines.end(), heading);
  if (it == lines.end()) return {};
  // The search starts at the heading itself, which is not empty, so it stops at the first blank
  // line after the heading, or at the end of the report when none follows.
  auto end = std::find(it, lines.end(), "");
  return {it + 1, end};
}

// Sessions are written through the real ServiceLog into folder_, with their times set by At on
// now_, so every duration in the reports below is a difference between times passed to At.
class ReportTest : public ServiceLogTest {
 protected:
  // A request with no reply after 4 attempts and 220 ms, each attempt a NoAnswer fault: one such
  // transaction adds 1 request but 4 faults, as the slot 2 row shows.
  hostlink::Transaction Unanswered(std::string_view request) {
    return hostlink::Transaction{request, "", 4, 220,
                                 {{1, hostlink::Fault::NoAnswer},
                                  {2, hostlink::Fault::NoAnswer},
                                  {3, hostlink::Fault::NoAnswer},
                                  {4, hostlink::Fault::NoAnswer}}};
  }

  /// A session with a lift move, a turn test stopped by a key, a declined
  /// reset, a key without a command, a failed turn to a slot, a shovel test
  /// stopped by Esc, and Esc at the menu. Times in seconds since the start
  /// (17:50:08); the log's text.
  std::string Session(const std::string& name = "Max Muster") {
    // The ticket and site set here come back as the Ticket and Site fields of the Visit section
    // and as "ticket" and "site" in JSON.
    LogSettings settings = Settings(folder_);
    settings.ticket = "T-1001";
    settings.site = "Lab 3";
    std::string path;
    {
      // The log lives only in this block, so the file is read back after its writer is gone.
      ServiceLog log(std::move(settings));
      // The comma operator sets the clock first and then logs; a call without At logs at the last
      // time set. MenuShown at 14.5 less ComportOpened at 10.0 is the 4.500 s start-up.
      At(1.0), log.NoticeAnswered(true);
      At(2.0), log.PortChosen(1, "/dev/ttyS0");
      At(3.0), log.OperatorNamed(name);
      At(10.0), log.ComportOpened(0);
      At(10.1), log.TransactionDone(Answered("CR", "CC"));
      At(10.2), log.LinkResult(true);
      // The words are padded as the header screen shows them and the report trims them: "CarPos "
      // with no value turns up as "CarPos" in notRead and as "carousel positions (listed as 0)".
      const char* words[] = {"Levels ", "CarPos ", "S-Nbr  ", "zOfs   ", "dzPlc  ", "zPth   ", "zXfer  ", "dzXfer "};
      const std::optional<uint16_t> values[] = {21, std::nullopt, 4711, 300, 150, 420, 2000, 120};
      // Each word comes with one RD DM100 request; together with the CR request, that makes the 9
      // requests of the start-up row.
      for (int i = 0; i < 8; ++i) {
        log.TransactionDone(Answered("RD DM100", "1"));
        log.ConfigurationWord(words[i], values[i]);
      }
      At(14.5), log.MenuShown();
      log.ReadingsShown(2120, 0, 0);
      // Logged after the menu was shown and before any key, this is the one request the report
      // counts "At the menu".
      log.TransactionDone(Answered("RD DM6", "2120"));  // a live reading

      At(20.0), log.MenuKey("F", "Higher x-Fer.Position");
      // Answered on its second attempt, with a garbled reply on the first: this is the F row's one
      // fault and the summary's 1 garbled reply.
      log.TransactionDone({"RD DM22", "2000", 2, 80, {{1, hostlink::Fault::GarbledReply}}});
      At(20.2), log.TransactionDone(Answered("WR DM6 2120", "OK"));
      // From the target sent here at 20.2 to the lift reported ready at 21.1 is the "ready after
      // 0.900 s" of the F row; the whole command, 20.0 to 21.5, takes 1.500 s with 3 requests.
      log.LiftTargetSent(2120);
      At(21.1), log.TransactionDone(Answered("RD 6902", "0"));
      log.LiftReported(true);
      At(21.5), log.CommandDone();
      log.ReadingsShown(2120, 0, 0);

      At(30.0), log.MenuKey("N", "Turn Test");
      // Four cycle starts 1.0, 1.1 and 1.0 s apart give 3 timed cycles: shortest and median 1.000,
      // mean 3.1/3 = 1.033, longest 1.100. The fourth has no next start, so it stays untimed.
      for (const double t : {30.5, 31.5, 32.6, 33.6}) {
        At(t), log.TransactionDone(Answered("ST 7000", "OK"));
        log.TestCycleBegun(carousel::TestKind::Turn);
      }
      // False here is shown as "stopped by a key"; true, as for the shovel test below, is shown as
      // "stopped by Esc".
      At(34.0), log.TestEnded(carousel::TestKind::Turn, false);
      At(34.2), log.CommandDone();
      log.ReadingsShown(2120, 900, 0);

      At(40.0), log.MenuKey("R", "Reset");
      // Declining the reset ends the command without a request; CommandDone logs at 41.0, so the
      // row reads declined, 1.000 s.
      At(41.0), log.ResetAnswered(false);
      log.CommandDone();
      // A key with an empty command name is reported as "no command (beep)", lasting 0.000 s
      // because nothing moved the clock.
      At(50.0), log.MenuKey("x", "");
      log.CommandDone();
      At(55.0), log.MenuKey("2", "Cassette Slot 2");
      log.TransactionDone(Answered("RD T13", "1"));
      // The slot move fails on this unanswered write, so the row says "failed: no answer to WR
      // DM30 2". Counting the RD T13 before it, the command has 2 requests and 4 faults.
      At(55.3), log.TransactionDone(Unanswered("WR DM30 2"));
      At(56.0), log.CommandDone();

      At(60.0), log.MenuKey("S", "Shovel Test");
      // Two shovel cycles 0.8 s apart give one timed cycle of 0.800 s; Esc at 61.8 stops the test,
      // and 60.0 to 62.0 is its 2.000 s.
      At(60.5), log.TestCycleBegun(carousel::TestKind::Shovel);
      At(61.3), log.TestCycleBegun(carousel::TestKind::Shovel);
      At(61.8), log.EscPressed();
      log.TestEnded(carousel::TestKind::Shovel, true);
      At(62.0), log.CommandDone();
      // These are the last readings shown, and The end reports them as lift 2120, turn 900 and
      // shovel out.
      log.ReadingsShown(2120, 900, 1);

      // Esc at the menu gets a row with no duration or counts. The exit steps, from 70.1 to the
      // end at 71.0, take 0.900 s with 2 requests, and End's last argument becomes exit status 0.
      At(70.0), log.MenuKey("Esc", "Quit");
      log.CommandDone();
      At(70.1), log.ExitSteps();
      At(70.3), log.TransactionDone(Answered("RS 7000", "OK"));
      At(70.4), log.TransactionDone(Answered("CQ", "CF"));
      At(71.0), log.End(false, false, 0);
      path = log.Path();
    }
    // EXPECT rather than ASSERT: the text is returned even on a read error, and the check that
    // follows fails on it.
    int error = 0;
    const std::string text = ReadWholeFile(path, error);
    EXPECT_EQ(error, 0);
    return text;
  }

  void At(double t) { now_ = t; }
};

// The start's wall time, 17:50:08, plus the 71.0 s of the End call gives the End field 17:51:19.
TEST_F(ReportTest, TheVisitInPlainWords) {
  const std::string report = ServiceReport(Session());
  EXPECT_THAT(Section(report, "Visit"),
              ElementsAre("  Program        carousel-service 9.8.7", "  Device         serial number 4711",
                          "  Configuration  cassette levels 21, carousel positions 0, serial number 4711, lift z-offset "
                          "300, lift cassette dz 150, cassette pitch 420, transfer station z 2000, transfer station dz 120",
                          "  Not read       carousel positions (listed as 0)",
                          "  Operator       Max Muster",
                          "  Ticket         T-1001",
                          "  Site           Lab 3",
                          "  User           tech on bench-pc",
                          "  Start          2026-12-12 17:50:08 +01:00",
                          "  End            2026-12-12 17:51:19 +01:00",
                          "  Safety notice  accepted",
                          "  Port           COM1 /dev/ttyS0: opened",
                          "  Controller     answered the communication request",
                          "  Start-up       4.500 s, from opening the port to the menu"));
}

TEST_F(ReportTest, OneLinePerCommandWithItsOutcomeInWords) {
  const std::string report = ServiceReport(Session());
  // Each row's time is the start plus the key's t, so F at 20.0 shows as 17:50:28. Start-up and
  // exit steps appear as rows with the key "-".
  EXPECT_THAT(
      Section(report, "Commands"),
      ElementsAre(
          "  Time      Key  Command                Outcome                         Duration  Requests  Faults  Details",
          "  17:50:18  -    start-up               done                             4.500 s         9       0",
          "  17:50:28  F    Higher x-Fer.Position  done                             1.500 s         3       1  lift to "
          "2120, ready after 0.900 s",
          "  17:50:38  N    Turn Test              stopped by a key                 4.200 s         4       0  4 cycles",
          "  17:50:48  R    Reset                  declined                         1.000 s         0       0",
          "  17:50:58  x                           no command (beep)                0.000 s         0       0",
          "  17:51:03  2    Cassette Slot 2        failed: no answer to WR DM30 2   1.000 s         2       4",
          "  17:51:08  S    Shovel Test            stopped by Esc                   2.000 s         0       0  2 cycles",
          "  17:51:18  Esc  Quit                   ends the session",
          "  17:51:18  -    exit steps             done                             0.900 s         2       0",
          "  At the menu    1 request for the live values"));
}

TEST_F(ReportTest, TestCyclesCountedAsTheLogNumbersThemAndTimed) {
  const std::string report = ServiceReport(Session());
  EXPECT_THAT(Section(report, "Test cycles"),
              ElementsAre("  Time      Test         Cycles  Timed  Shortest   Median     Mean  Longest  Stopped",
                          "  17:50:38  Turn Test         4      3     1.000    1.000    1.033    1.100  by a key",
                          "  17:51:08  Shovel Test       2      1     0.800    0.800    0.800    0.800  by Esc",
                          "  (times in seconds; a cycle runs from one drive out to the next, so the last one",
                          "  the log holds is timed only when another began after it)"));
  // One cycle that ended with the test is one cycle, though it has no time.
  const SessionRecord one = RecordOfText(
      R"({"t":0.000,"event":"start","detail":"x","version":"1","time":"2026-12-12T10:00:00+00:00"}
{"t":0.500,"event":"readings","detail":"x","lift":0,"turn":0,"shovel":"out"}
{"t":1.000,"event":"key","detail":"N Turn Test","key":"N","command":"Turn Test"}
{"t":2.000,"event":"cycle","detail":"Turn Test cycle 1","test":"turn","cycle":1}
{"t":4.000,"event":"test end","detail":"Turn Test stopped by a key","test":"turn","by":"key"}
)");
  // One key makes one command. cyclesLogged counts the cycle the log numbered, while cycles.cycles
  // counts only timed cycles, which is 0 here because no second start followed.
  ASSERT_EQ(one.commands.size(), 1u);
  EXPECT_EQ(one.commands[0].cyclesLogged, 1);
  EXPECT_EQ(one.commands[0].cycles.cycles, 0);
  // The key at t=1 shows as 10:00:01. The readings line had the shovel out, which the star and its
  // note mark, and the untimed figures show as "-".
  EXPECT_THAT(FormatReport(one, {}, ReportFormat::Text),
              HasSubstr("  10:00:01  Turn Test         1      0         -        -        -        -  by a key *\n"
                        "  * the shovel was out: each step also pulled it in and put it out again: not compared in "
                        "the device's history\n"));
}

TEST_F(ReportTest, TheEndAndTheSummary) {
  const std::string text = Session();
  const std::string report = ServiceReport(text);
  EXPECT_THAT(Section(report, "The end"),
              ElementsAre("  Lift           2120", "  Turn           900", "  Shovel         out",
                          "  Reason         Esc at the menu", "  Exit status    0", "  Line losses    none"));
  // The 4 no-answer faults of the one unanswered write plus 1 garbled reply make 5.
  EXPECT_THAT(Section(report, "Summary"), ElementsAre("  Faults         5 faults (4 no answer, 1 garbled reply)"));
}

TEST_F(ReportTest, TheLogsStateComesFirstInEveryFormat) {
  const std::string text = Session();
  // Counts the log's newlines, which the intact state gives as its number of lines.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const std::vector<std::string> intact = LinesOf(ServiceReport(text));
  ASSERT_GE(intact.size(), 3u);
  EXPECT_EQ(intact[0], "Service report of a visit");
  EXPECT_EQ(intact[2], "  Log state      intact: " + std::to_string(lines) +
                           " lines chained from the start to the seal after the session's end");
  // The operator's name changed: the report says so before it shows the name.
  std::string forged = text;
  forged.replace(forged.find("Max Muster"), 10, "Eve Forger");
  const std::vector<std::string> report = LinesOf(ServiceReport(forged));
  ASSERT_GE(report.size(), 3u);
  // The verdict stands on the third line, before the Visit section that shows the changed name.
  EXPECT_EQ(report[2], "  Log state      ALTERED after it was written: line 4 was changed; what follows is the log as it is "
                       "now, not as it was written");
  const std::string json = ServiceReport(forged, ReportFormat::Json);
  // ServiceReport gets no source, so "file" is empty; the state, its text, status 1 and the
  // altered line lead the document.
  EXPECT_THAT(json, ::testing::StartsWith("{\"format\":\"carousel-service report\",\"formatVersion\":1,"
                                          "\"programVersion\":\"" + std::string(kCarouselVersion) +
                                          "\",\"file\":\"\",\"log\":{\"state\":\"altered\",\"ended\":false,"
                                          "\"text\":\"ALTERED after it was written: line 4 was changed\",\"status\":1,"
                                          "\"alteredLine\":4,"));
  for (const std::string& row : LinesOf(ServiceReport(forged, ReportFormat::Csv))) {
    // rfind from position 0 is a starts-with test: every row but the header begins with the state.
    if (row.rfind("log_state,", 0) != 0) {
      EXPECT_THAT(row, ::testing::StartsWith("altered at line 4,"));
    }
  }
}

TEST_F(ReportTest, ALogWithoutItsEndIsCutShortOrStillBeingWritten) {
  // What a report of the session running now reads: no end line yet.
  const std::string text = Session();
  // rfind from size-2 skips the final newline and finds the one before the last line, so keeping
  // text up to it drops that line. Done twice, it drops the last two lines, and the end line goes
  // with them.
  std::string withoutEnd = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
  withoutEnd = withoutEnd.substr(0, withoutEnd.rfind('\n', withoutEnd.size() - 2) + 1);
  SessionRecord record = RecordOfText(withoutEnd);
  EXPECT_THAT(ServiceReport(withoutEnd),
              HasSubstr("  Reason         not recorded: the program was stopped before its end, or the file was cut\n"));
  EXPECT_EQ(StateOf(record).name, "cut short");
  // Its writer still holds the file: it is being written, and says so.
  record.beingWritten = true;
  const std::string report = FormatReport(record, {}, ReportFormat::Text);
  EXPECT_THAT(report, HasSubstr("  Log state      STILL BEING WRITTEN: its session is running; intact up to line "));
  EXPECT_THAT(report, HasSubstr("  Reason         not yet: the program is still running\n"));
  EXPECT_EQ(StateOf(record).status, log_status::kIncomplete);
}

TEST_F(ReportTest, ACheckIsReportedAsACheck) {
  LogSettings settings = Settings(folder_);
  // A check run: its file name ends in "-check", and its report has no safety notice, no commands
  // and no start-up.
  settings.kind = RunKind::Check;
  std::string path;
  {
    ServiceLog log(std::move(settings));
    At(0.1), log.Note("check", "COM2 (/dev/ttyS1, the default): reads only, moves nothing");
    log.PortChosen(2, "/dev/ttyS1");
    // A nonzero argument is reported as the open's error: 2 here gives "could not be opened (error
    // 2)", where a visit's 0 gives "opened".
    At(0.2), log.ComportOpened(2);
    // The 3 passed here is the exit status that JSON holds, next to the result "line not opened".
    At(0.3), log.End("check", 3);
    path = log.Path();
  }
  // The file is named from the start time, the port and the kind.
  EXPECT_EQ(path, JoinPath(folder_, "2026-12-12T17-50-08-COM2-check.jsonl"));
  int error = 0;
  const std::string text = ReadWholeFile(path, error);
  const std::string report = ServiceReport(text);
  EXPECT_THAT(LinesOf(report)[0], "Service report of a check");
  EXPECT_THAT(Section(report, "Check"),
              ElementsAre("  Program        carousel-service 9.8.7", "  Device         serial number not read",
                          "  Configuration  not read", "  User           tech on bench-pc",
                          "  Start          2026-12-12 17:50:08 +01:00", "  End            2026-12-12 17:50:08 +01:00",
                          "  Port           COM2 /dev/ttyS1: could not be opened (error 2)",
                          "  Controller     not reached", "  Requests       0, 0 faults"));
  EXPECT_THAT(Section(report, "Summary"),
              ElementsAre("  Result         the line did not open: nothing was sent", "  Faults         none"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("Safety notice")));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("start-up")));
  const std::string json = ServiceReport(text, ReportFormat::Json);
  EXPECT_THAT(json, HasSubstr("\"kind\":\"check\""));
  EXPECT_THAT(json, HasSubstr("\"exitStatus\":3,\"result\":\"line not opened\""));
  EXPECT_THAT(json, HasSubstr("\"summary\":{\"clean\":false,"));
  // The CSV's first command row holds the key "-", the kind check and its result.
  EXPECT_THAT(LinesOf(ServiceReport(text, ReportFormat::Csv))[1], HasSubstr(",-,check,line not opened,"));
}

TEST_F(ReportTest, JsonAndCsvHoldTheSameFacts) {
  const std::string text = Session();
  const std::string json = ServiceReport(text, ReportFormat::Json);
  // There is one newline in all, the one that ends the document.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << "one document on one line";
  // One key style: lower camel case, every one.
  const std::regex key("\"([^\"\\\\]*)\":");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[a-z][a-zA-Z0-9]*"))) << (*it)[1];
  }
  for (const char* fact :
       {"\"serialNumber\":4711", "\"operator\":\"Max Muster\"", "\"ticket\":\"T-1001\"", "\"site\":\"Lab 3\"",
        "\"start\":\"2026-12-12T17:50:08+01:00\"", "\"end\":\"2026-12-12T17:51:19+01:00\"", "\"startUpSeconds\":4.500",
        "\"key\":\"F\",\"keyInWords\":\"F\",\"command\":\"Higher x-Fer.Position\",\"outcome\":\"done\"",
        "\"liftTarget\":2120,\"liftReadySeconds\":0.900", "\"outcome\":\"declined\"",
        "\"outcome\":\"failed\",\"failure\":\"no answer to WR DM30 2\"",
        "\"test\":\"turn\",\"testInWords\":\"Turn Test\",\"cycles\":4,\"timedCycles\":3,\"shortestSeconds\":1.000,"
        "\"medianSeconds\":1.000,\"meanSeconds\":1.033,\"longestSeconds\":1.100,\"otherState\":null,\"stoppedBy\":\"key\"",
        "\"lift\":2120,\"turn\":900,\"shovel\":\"out\",\"reason\":\"Esc\"", "\"exitStatus\":0",
        "\"faults\":{\"noAnswer\":4,\"errorAnswer\":0,\"garbledReply\":1,\"lateReplyDiscarded\":0,\"lateReplyTaken\":0,"
        "\"damagedWriteAnswer\":0}",
        "\"text\":\"5 faults (4 no answer, 1 garbled reply)\"", "\"log\":{\"state\":\"intact\",\"ended\":true",
        "\"kind\":\"visit\"", "\"port\":1,\"portText\":\"COM1 /dev/ttyS0\",\"device\":\"/dev/ttyS0\",\"openStatus\":0",
        "\"notRead\":[\"CarPos\"]", "\"menuRequests\":1"}) {
    EXPECT_THAT(json, HasSubstr(fact));
  }
  const std::vector<std::string> csv = LinesOf(ServiceReport(text, ReportFormat::Csv));
  // A header and 9 command rows: start-up, F, N, R, x, 2, S, Esc and exit steps. So csv[2] is F,
  // csv[3] is N and csv[6] is slot 2.
  ASSERT_EQ(csv.size(), 10u);
  EXPECT_EQ(csv[0],
            "log_state,time,t,key,command,outcome,failure,seconds,requests,faults,lift_target,lift_ready_seconds,test,"
            "cycles,timed_cycles,cycle_shortest_seconds,cycle_median_seconds,cycle_mean_seconds,cycle_longest_seconds,"
            "other_state,stopped_by");
  // Columns a command has no use for stay empty: F has a lift target but no test.
  EXPECT_EQ(csv[2], "intact,2026-12-12T17:50:28+01:00,20.000,F,Higher x-Fer.Position,done,,1.500,3,1,2120,0.900,,,,,,,,,");
  EXPECT_EQ(csv[3], "intact,2026-12-12T17:50:38+01:00,30.000,N,Turn Test,stopped by a key,,4.200,4,0,,,turn,4,3,1.000,"
                    "1.000,1.033,1.100,,key");
  EXPECT_EQ(csv[6], "intact,2026-12-12T17:51:03+01:00,55.000,2,Cassette Slot 2,failed,no answer to WR DM30 2,1.000,2,4,,,,,,,,,,,");
}

TEST_F(ReportTest, NothingInALogActsOnTheTerminal) {
  // As the program writes a name (its code page), and as a hand-made log may.
  const std::string written = Session("Tess\x1b]2;owned\x07\x1b[2J\x1b[8m \x9b");
  const std::string crafted =
      "{\"t\":0,\"event\":\"start\",\"detail\":\"x\",\"version\":\"1\\u001b[8m\",\"time\":\"2026-12-12T10:00:00+00:00\"}\n"
      "{\"t\":1,\"event\":\"operator\",\"detail\":\"Tess\\u001b]2;owned\\u0007\\u001b[2J\\u001b[8m \\u009b31m \xff\"}\n"
      "{\"t\":2,\"event\":\"key\",\"detail\":\"x\",\"key\":\"\\u001b[2J\",\"command\":\"\\u009b8m,\\\"q\\\"\"}\n";
  for (const std::string& text : {written, crafted}) {
    for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Json, ReportFormat::Csv}) {
      const std::string report = ServiceReport(text, format);
      // Every format, not just text, must come out as valid UTF-8 with no control character but
      // the newline.
      EXPECT_TRUE(IsTerminalSafe(report)) << report;
    }
  }
  // Each ESC shows as the four visible characters \x1b, and the single code page byte arrives as
  // the UTF-8 bytes the writer made of it.
  EXPECT_THAT(ServiceReport(written), HasSubstr("  Operator       Tess\\x1b]2;owned\\x07\\x1b[2J\\x1b[8m \xc2\xa2\n"));
  EXPECT_THAT(ServiceReport(crafted), HasSubstr("  Operator       Tess\\x1b]2;owned\\x07\\x1b[2J\\x1b[8m \\u009b31m \\xff\n"));
  // The command cell holds a comma, so CSV quotes it and doubles its quotes.
  EXPECT_THAT(ServiceReport(crafted, ReportFormat::Csv), HasSubstr(",\\x1b[2J,\"\\u009b8m,\"\"q\"\"\","));

}

// One command's log lines and the outcome text expected from them; name labels the case in the
// test list.
struct OutcomeCase {
  const char* name;
  const char* lines;  // after a start line and a key "N Turn Test" at t=1
  const char* outcome;
};

// Named in the test list by their name, not their bytes.
inline void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class CommandOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CommandOutcome, InWords) {
  const std::string log =
      std::string(R"({"t":0.000,"event":"start","detail":"x","version":"1","time":"2026-12-12T10:00:00+00:00"}
{"t":1.000,"event":"key","detail":"N Turn Test","key":"N","command":"Turn Test"}
)") + GetParam().lines;
  const SessionRecord record = RecordOfText(log);
  ASSERT_EQ(record.commands.size(), 1u);
  // The outcome as the report words it; a failure adds its reason after a colon, as in the text
  // report's Outcome column.
  std::string outcome(OutcomeText(record.commands[0].outcome));
  if (!record.commands[0].failure.empty() && record.commands[0].outcome == Outcome::Failed) {
    outcome += ": " + record.commands[0].failure;
  }
  EXPECT_EQ(outcome, GetParam().outcome);
}

// The cases differ only in the lines after the key. A request and done give done; only unanswered
// requests, or a lost line, give no link; an error answer gives failed with its request; no done
// line gives not ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOutcome,
    ::testing::Values(
        OutcomeCase{"Done", R"({"t":2.0,"request":"RD T14","reply":"1","attempts":1,"ms":12}
{"t":3.0,"event":"done","detail":"Turn Test"}
)",
                    "done"},
        OutcomeCase{"StoppedByAKey", R"({"t":2.0,"event":"test end","detail":"x","test":"turn","by":"key"}
{"t":3.0,"event":"done","detail":"Turn Test"}
)",
                    "stopped by a key"},
        OutcomeCase{"StoppedByEsc", R"({"t":2.0,"event":"esc","detail":"interrupted Turn Test"}
{"t":2.1,"event":"test end","detail":"x","test":"turn","by":"Esc"}
{"t":3.0,"event":"done","detail":"Turn Test"}
)",
                    "stopped by Esc"},
        OutcomeCase{"NoLink", R"({"t":2.0,"request":"RD T14","reply":"","attempts":4,"ms":220}
{"t":2.5,"request":"RD T13","reply":"","attempts":4,"ms":220}
{"t":3.0,"event":"done","detail":"Turn Test"}
)",
                    "no link"},
        OutcomeCase{"LineLost", R"({"t":2.0,"request":"RD T14","reply":"1","attempts":1,"ms":12}
{"t":2.5,"event":"line lost","detail":"the device /dev/ttyUSB0 was lost"}
{"t":3.0,"event":"done","detail":"Turn Test"}
)",
                    "no link"},
        OutcomeCase{"FailedOnAnErrorAnswer", R"({"t":2.0,"request":"RD T14","reply":"1","attempts":1,"ms":12}
{"t":2.5,"request":"ST 7000","reply":"E1","attempts":4,"ms":220}
{"t":3.0,"event":"done","detail":"Turn Test"}
)",
                    "failed: error answer E1 to ST 7000"},
        OutcomeCase{"NotEnded", R"({"t":2.0,"request":"RD T14","reply":"1","attempts":1,"ms":12}
)",
                    "not ended (the log stops)"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& c) { return std::string(c.param.name); });

TEST(ReportReading, NumbersOutOfRangeMakeALineUnreadableNeverANegativeCount) {
  const std::string log =
      R"({"t":0.000,"event":"start","detail":"x","version":"1","time":"2026-12-12T10:00:00+00:00"}
{"t":1.000,"event":"key","detail":"N Turn Test","key":"N","command":"Turn Test"}
{"t":2.000,"event":"requests","detail":"x","minute":0,"count":1e300}
{"t":2.100,"event":"requests","detail":"x","minute":0,"count":-5}
{"t":2.200,"event":"requests","detail":"x","minute":0,"count":2.5}
{"t":2.300,"event":"requests","detail":"x","minute":0,"count":"7"}
{"t":2.400,"event":"requests","detail":"x","minute":0,"count":7}
{"t":1e999,"event":"done","detail":"Turn Test"}
{"t":-1,"event":"done","detail":"Turn Test"}
{"t":3.000,"event":"configuration","detail":"x","word":"S-Nbr","value":70000,"read":true}
{"t":3.100,"event":"end","detail":"Esc","reason":"Esc","status":9e18}
)";
  const SessionRecord record = RecordOfText(log);
  // Eight of the eleven lines are left out: counts of 1e300, -5, 2.5 and the string "7", t of
  // 1e999 and -1, the serial 70000 above 65535, and status 9e18. Only count 7 is read, so the
  // command has 7 requests.
  EXPECT_EQ(record.unreadableLines, 8);
  ASSERT_EQ(record.commands.size(), 1u);
  EXPECT_EQ(record.commands[0].requests, 7);
  // The serial and the exit status stay unset rather than being clamped.
  EXPECT_FALSE(record.serial);
  EXPECT_FALSE(record.exitStatus);
  EXPECT_THAT(ServiceReport(log), HasSubstr("  Unreadable     8 lines, left out\n"));
}

TEST(ReportReading, AFileThatIsNoServiceLogIsSaidToBeNone) {
  // Of these texts only the last, which has a start event, counts as a log; a key event alone,
  // other text and an empty string do not.
  EXPECT_FALSE(RecordOfText("# carousel-service\n\nSome text.\n").isLog);
  EXPECT_FALSE(RecordOfText("root:x:0:0:root:/root:/bin/bash\n").isLog);
  EXPECT_FALSE(RecordOfText("{\"t\":0,\"event\":\"key\",\"detail\":\"x\"}\n").isLog);
  EXPECT_FALSE(RecordOfText("").isLog);
  EXPECT_TRUE(RecordOfText("{\"t\":0,\"event\":\"start\",\"detail\":\"x\"}\n").isLog);
}

TEST(ReportReading, KeysInPlainWords) {
  EXPECT_EQ(KeyInWords("#3"), "Ctrl+C");
  EXPECT_EQ(KeyInWords("#26"), "Ctrl+Z");
  EXPECT_EQ(KeyInWords("#9"), "Tab");
  EXPECT_EQ(KeyInWords("#127"), "Delete");
  // A code with no name is shown as a character number; one too large to read, as in the last
  // case, stays as the log wrote it.
  EXPECT_EQ(KeyInWords("#200"), "character 200");
  EXPECT_EQ(KeyInWords("scan 59"), "a key with scan code 59");
  EXPECT_EQ(KeyInWords("Shift+Up"), "Shift+Up");
  EXPECT_EQ(KeyInWords("#99999999999"), "#99999999999");
}

TEST(ReportReading, WallClockTimesAcrossMidnightAndZones) {
  const std::optional<WallTime> start = ParseIsoTime("2026-12-31T23:59:30-05:30");
  ASSERT_TRUE(start);
  // 23:59:30 plus 45.7 s is 00:00:15.7 of the next day and year, shown cut to the second and in
  // the start's own offset; true gives the time alone.
  EXPECT_EQ(WallClockText(*start, 45.7, false), "2027-01-01T00:00:15-05:30");
  EXPECT_EQ(WallClockText(*start, 45.7, true), "00:00:15");
  // -05:30 is behind UTC, so 23:59:30 there is 05:29:30 UTC on the next day.
  EXPECT_EQ(start->epoch, ParseIsoTime("2027-01-01T05:29:30+00:00")->epoch);
  // An impossible month, a space without an offset, and trailing text are each refused.
  EXPECT_FALSE(ParseIsoTime("2026-13-01T00:00:00+00:00"));
  EXPECT_FALSE(ParseIsoTime("2026-12-12 10:00:00"));
  EXPECT_FALSE(ParseIsoTime("2026-12-12T10:00:00+00:00trailing"));
}

}  // namespace
}  // namespace servicelog
