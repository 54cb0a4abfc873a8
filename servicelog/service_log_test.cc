/*
 * Tests for the service log writer. Each test builds a ServiceLog from the fixture's Settings,
 * which supply a scratch folder, a fixed start stamp, user, host and a clock that returns now_. It
 * then calls the event methods in the order a session would and reads the file back as one JSON
 * object per line. The tests cover file naming and renaming on a port choice, picking the newest
 * log by name, write-through of every line, the hold a reader sees while the log is open, end
 * reasons and the closing seal, per-minute counting past a size limit, folder problems, and a
 * filling disk injected through the write and reserve hooks. Text and Number return "<missing>"
 * and -1 for absent keys, so a missing field fails as a mismatch rather than a crash.
 */
#include "servicelog/service_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include "servicelog/log_state.h"
#include "servicelog/report.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ServiceLogTest;

// Right after construction the start line is the only line. Its "t" is 0 because now_ starts at 0,
// and an empty Problem() means the folder and file were made.
TEST_F(ServiceLogTest, StartLineHoldsVersionTimeUserAndHost) {
  ServiceLog log(Settings(folder_));
  ASSERT_EQ(log.Problem(), "");
  // Before any port is chosen, the name is just the start stamp plus ".jsonl".
  EXPECT_EQ(log.Path(), JoinPath(folder_, "2026-12-12T17-50-08.jsonl"));
  const std::vector<JsonObject> lines = Lines(log.Path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Text(lines[0], "event"), "start");
  EXPECT_EQ(Text(lines[0], "version"), "9.8.7");
  EXPECT_EQ(Text(lines[0], "time"), "2026-12-12T17:50:08+01:00");
  EXPECT_EQ(Text(lines[0], "user"), "tech");
  EXPECT_EQ(Text(lines[0], "host"), "bench-pc");
  EXPECT_EQ(Number(lines[0], "t"), 0);
  EXPECT_EQ(Text(lines[0], "kind"), "session");
  EXPECT_EQ(Text(lines[0], "format"), "carousel-service log");
  EXPECT_EQ(Number(lines[0], "formatVersion"), 3);
}

TEST_F(ServiceLogTest, TheOperatorsNameIsKeptAsTyped) {
  // A UTF-8 terminal under a locale that is not hands on its bytes; one under
  // a UTF-8 locale hands on the code page's, as the screen draws them.
  const struct {
    std::string typed, logged;
  } cases[] = {
      {"J\xc3\xbcrgen M\xc3\xbcller", "J\xc3\xbcrgen M\xc3\xbcller"},
      {"J\x81rgen M\x81ller", "J\xc3\xbcrgen M\xc3\xbcller"},
      {"\xc5\x81ukasz", "\xc5\x81ukasz"},
      {"M\xfcller", "M\xe2\x81\xbfller"},  // not UTF-8: the code page's glyph, as the screen showed it
      {"Max", "Max"},
  };
  for (const auto& c : cases) {
    LogSettings settings = Settings(folder_);
    // `&c - cases` is the element's index, 0 to 4, so each log gets a distinct stamp instead of a
    // numbered sibling of the previous case's file.
    settings.start.stamp += "-" + std::to_string(&c - cases);
    ServiceLog log(std::move(settings));
    log.OperatorNamed(c.typed);
    // The streamed typed bytes identify which case failed.
    EXPECT_EQ(Text(Lines(log.Path())[1], "detail"), c.logged) << c.typed;
  }
}

// A second log on the same stamp gets "-2" rather than replacing the first. PortChosen renames
// each file with "-COM" and the port number, and the second keeps its own suffix after the port
// part. Both files still hold their start and port lines after the rename.
TEST_F(ServiceLogTest, TakesThePortIntoItsNameAndNeverOverwrites) {
  ServiceLog first(Settings(folder_));
  ServiceLog second(Settings(folder_));
  EXPECT_EQ(second.Path(), JoinPath(folder_, "2026-12-12T17-50-08-2.jsonl"));
  first.PortChosen(1, "/dev/ttyS0");
  second.PortChosen(1, "/dev/ttyS0");
  EXPECT_EQ(first.Path(), JoinPath(folder_, "2026-12-12T17-50-08-COM1.jsonl"));
  EXPECT_EQ(second.Path(), JoinPath(folder_, "2026-12-12T17-50-08-COM1-2.jsonl"));
  EXPECT_EQ(Lines(first.Path()).size(), 2u);
  EXPECT_EQ(Lines(second.Path()).size(), 2u);
}

// With two logs under the same time and port, the "-2" one is the newest. The hand-made files
// beside them do not change the choice.
TEST_F(ServiceLogTest, TheNewestLogIsKnownByTheTimeAndNumberInItsName) {
  ServiceLog first(Settings(folder_));
  ServiceLog second(Settings(folder_));
  first.PortChosen(1, "/dev/ttyS0");
  second.PortChosen(1, "/dev/ttyS0");
  // Beside the logs, files a technician keeps there: they sort after digits.
  for (const char* name : {"copy.jsonl", "2026-12-12T17-50-08-COM1 (copy).jsonl"}) {
    // scratch_ is the same folder as folder_, held as a filesystem path.
    std::ofstream(scratch_ / name) << "{}\n";
  }
  EXPECT_EQ(NewestLogName(ListLogFiles(folder_)), "2026-12-12T17-50-08-COM1-2.jsonl");
}

// An empty list gives "", and names without a time part give "". The numbered suffix compares as a
// number, so 10 beats 9, and a later time beats a higher number. The last case shows that a "-1"
// suffix, a non-digit port, two suffixes, a doubled extension, a one-digit seconds field and a
// zero-padded port are all rejected. That leaves the only well-formed name even though its time is
// earlier.
TEST(NewestLogName, PassesOverNamesInNoLogsForm) {
  const struct {
    std::vector<std::string> names;
    std::string newest;
  } cases[] = {
      {{}, ""},
      {{"copy.jsonl", "notes.jsonl", "2026-12-12.jsonl"}, ""},
      {{"2026-12-12T17-50-08.jsonl", "2026-12-12T17-50-08-2.jsonl"}, "2026-12-12T17-50-08-2.jsonl"},
      {{"2026-12-12T17-50-08-COM1-10.jsonl", "2026-12-12T17-50-08-COM1-9.jsonl"}, "2026-12-12T17-50-08-COM1-10.jsonl"},
      {{"2026-12-13T00-00-00-COM2.jsonl", "2026-12-12T23-59-59-COM1-3.jsonl", "zz.jsonl"},
       "2026-12-13T00-00-00-COM2.jsonl"},
      {{"2026-12-12T17-50-08-COM1.jsonl", "2026-12-12T17-50-09-COM1-1.jsonl", "2026-12-12T17-50-09-COMx.jsonl",
        "2026-12-12T17-50-09-COM1-2-3.jsonl", "2026-12-12T17-50-09-COM1.jsonl.jsonl", "2026-12-12T17-50-9-COM1.jsonl",
        "2026-12-12T17-50-09-COM01.jsonl"},
       "2026-12-12T17-50-08-COM1.jsonl"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The joined names only serve as the failure message.
    for (const std::string& name : c.names) joined += name + " ";
    EXPECT_EQ(NewestLogName(c.names), c.newest) << joined;
  }
}

// Each line must be readable right after its call, with the log still open and never flushed or
// closed by the test.
TEST_F(ServiceLogTest, EveryLineIsInTheFileAsSoonAsItHappened) {
  ServiceLog log(Settings(folder_));
  // now_ is what the Settings clock returns, and it is written as each following line's "t".
  now_ = 1.5;
  log.NoticeAnswered(true);
  EXPECT_EQ(Lines(log.Path()).size(), 2u);
  now_ = 3.25;
  log.PortChosen(2, "/dev/ttyUSB0");
  // The name carries quotes and a control byte. The check below shows they survive JSON escaping
  // unchanged while the non-UTF-8 byte is converted as in the operator-name test.
  log.OperatorNamed("M\x81ller \"Max\"\x07");
  log.ComportOpened(0);
  // Answered makes one attempt of 12 ms with no faults, which the request line shows as attempts 1
  // and ms 12.
  log.TransactionDone(Answered("CR", "CC"));
  log.LinkResult(true);
  std::vector<JsonObject> lines = Lines(log.Path());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(Text(lines[1], "detail"), "accepted");
  EXPECT_EQ(Number(lines[1], "t"), 1.5);
  EXPECT_EQ(Number(lines[2], "port"), 2);
  EXPECT_EQ(Text(lines[2], "device"), "/dev/ttyUSB0");
  EXPECT_EQ(Text(lines[3], "detail"), "M\xc3\xbcller \"Max\"\x07");  // as the screen showed it
  EXPECT_EQ(Number(lines[4], "status"), 0);
  EXPECT_EQ(Text(lines[5], "request"), "CR");
  EXPECT_EQ(Text(lines[5], "reply"), "CC");
  EXPECT_EQ(Number(lines[5], "attempts"), 1);
  EXPECT_EQ(Number(lines[5], "ms"), 12);
  EXPECT_EQ(Number(lines[5], "t"), 3.25);
  EXPECT_EQ(Text(lines[6], "detail"), "up");
}

// While the ServiceLog object is alive, a reader opening its file sees BeingWritten true. After
// the block destroys the log, a fresh reader sees false.
TEST_F(ServiceLogTest, ALogIsHeldWhileItIsWrittenSoAReaderCanTellItFromOneCutShort) {
  std::string path;
  {
    ServiceLog log(Settings(folder_));
    path = log.Path();
    LogInput reader;
    // Open returns an empty string on success.
    ASSERT_EQ(reader.Open(path, true), "");
    EXPECT_TRUE(reader.BeingWritten());
    // Asking leaves the writer's hold as it was.
    EXPECT_TRUE(reader.BeingWritten());
  }
  LogInput reader;
  ASSERT_EQ(reader.Open(path, true), "");
  EXPECT_FALSE(reader.BeingWritten());
}

// Four attempts with four faults give one request line and then one fault line per fault, in the
// faults' order. Each fault line names the request and its attempt number.
TEST_F(ServiceLogTest, FaultsFollowTheirRequestOneLineEach) {
  ServiceLog log(Settings(folder_));
  // The fields are request, an empty reply, 4 attempts, 240 ms, and faults as attempt/fault pairs.
  log.TransactionDone({"RD 2", "", 4, 240,
                       {{1, hostlink::Fault::GarbledReply},
                        {2, hostlink::Fault::ErrorAnswer},
                        {3, hostlink::Fault::NoAnswer},
                        {4, hostlink::Fault::LateReplyDiscarded}}});
  const std::vector<JsonObject> lines = Lines(log.Path());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(Number(lines[1], "attempts"), 4);
  std::vector<std::string> faults;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_EQ(Text(lines[i], "event"), "fault");
    EXPECT_EQ(Text(lines[i], "request"), "RD 2");
    faults.push_back(Text(lines[i], "detail") + " @" + std::to_string(static_cast<int>(Number(lines[i], "attempt"))));
  }
  EXPECT_THAT(faults, ElementsAre("garbled reply @1", "error answer @2", "no answer @3", "late reply discarded @4"));
}

// The "time" field is the given wall-clock moment in the local ISO form that ToLocalTime produces,
// while "t" still comes from the session clock.
TEST_F(ServiceLogTest, ALostLineIsAnEventWithItsMoment) {
  ServiceLog log(Settings(folder_));
  now_ = 7.25;
  // The moment is fixed so the expected local text can be computed the same way the log computes
  // it.
  const std::time_t moment = 1'800'000'000;
  log.LineLost(std::chrono::system_clock::from_time_t(moment));
  const std::vector<JsonObject> lines = Lines(log.Path());
  ASSERT_EQ(lines.size(), 2u);
  const LocalTime local = ToLocalTime(moment);
  EXPECT_EQ(Text(lines[1], "event"), "line lost");
  EXPECT_EQ(Text(lines[1], "detail"), "the line to the controller was lost");
  EXPECT_EQ(Text(lines[1], "time"), local.iso);
  EXPECT_EQ(Number(lines[1], "t"), 7.25);
}

// The labels' trailing padding shrinks to one space in the detail, so "S-Nbr  " gives "S-Nbr 0". A
// word that could not be read is logged as 0 with "(not read)".
TEST_F(ServiceLogTest, ConfigurationWordsSayWhichCouldNotBeRead) {
  ServiceLog log(Settings(folder_));
  log.LinkResult(true);
  log.ConfigurationWord("Levels ", 21);
  log.ConfigurationWord("CarPos ", std::nullopt);
  log.ConfigurationWord("S-Nbr  ", std::nullopt);
  const std::vector<JsonObject> lines = Lines(log.Path());
  std::vector<std::string> words;
  for (const JsonObject& o : lines) {
    if (Text(o, "event") == "configuration") words.push_back(Text(o, "detail"));
  }
  EXPECT_THAT(words, ElementsAre("Levels 21", "CarPos 0 (not read)", "S-Nbr 0 (not read)"));
}

// Each Esc line says what it interrupted: start-up before any menu key, the running command after
// a key, and the session after Esc Quit. MenuKey("Esc", "Quit") writes both a key line and an esc
// line.
TEST_F(ServiceLogTest, KeysEscAndTheEnd) {
  ServiceLog log(Settings(folder_));
  log.EscPressed();
  log.MenuKey("N", "Turn Test");
  log.EscPressed();
  log.CommandDone();
  log.MenuKey("Esc", "Quit");
  log.CommandDone();
  log.ExitSteps();
  // End with no signal, no end of input and no other recorded cause gives the reason "Esc",
  // followed by the seal.
  log.End(false, false, 0);
  std::vector<std::string> details;
  for (const JsonObject& o : Lines(log.Path())) details.push_back(Text(o, "event") + ": " + Text(o, "detail"));
  EXPECT_THAT(details, ElementsAre("start: carousel-service 9.8.7", "esc: interrupted start-up", "key: N Turn Test",
                                   "esc: interrupted Turn Test", "done: Turn Test", "key: Esc Quit",
                                   "esc: at the menu: ends the session", "done: the exit",
                                   "exit steps: reset and CQ", "end: Esc", "seal: the chain ends here"));
  // Nothing goes into the log after its seal.
  log.MenuKey("x", "");
  // Calls after the seal add no line, so the count stays as it was.
  log.End(false, false, 0);
  EXPECT_EQ(Lines(log.Path()).size(), details.size());
}

// Note writes an event with its detail and adds "pid" only when a pid is passed. End with a reason
// string writes that reason and status. The five lines are start, two notes, end and seal.
TEST_F(ServiceLogTest, NotesOfTheLineAndTheEndOfACheckWithItsOwnReason) {
  ServiceLog log(Settings(folder_));
  log.Note("check", "reads only, moves nothing");
  log.Note("line in use", "/dev/ttyUSB0 is in use by process 4242", 4242);
  log.End("check", 3);
  const std::vector<JsonObject> lines = Lines(log.Path());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Text(lines[1], "event"), "check");
  EXPECT_EQ(lines[1].count("pid"), 0u);
  EXPECT_EQ(Text(lines[2], "detail"), "/dev/ttyUSB0 is in use by process 4242");
  EXPECT_EQ(Number(lines[2], "pid"), 4242);
  EXPECT_EQ(Text(lines[3], "reason"), "check");
  EXPECT_EQ(Number(lines[3], "status"), 3);
}

// Which events happen before End, and the reason and status the end line must carry.
struct EndCase {
  const char* name;
  bool signalled, inputEnded, refused, invalid, linkDown;
  int status;
  const char* reason;
};

// Parameterised fixture, so each EndCase runs on its own scratch folder.
class ServiceLogEnd : public ServiceLogTest, public ::testing::WithParamInterface<EndCase> {};

// The end line is second to last and the seal is last, whatever the reason.
TEST_P(ServiceLogEnd, NamesTheReasonAndStatus) {
  const EndCase& c = GetParam();
  ServiceLog log(Settings(folder_));
  // The notice is refused only in the NoticeRefused case.
  log.NoticeAnswered(!c.refused);
  if (c.invalid) log.PortInvalid();
  if (c.linkDown) log.LinkResult(false);
  log.End(c.signalled, c.inputEnded, c.status);
  const std::vector<JsonObject> lines = Lines(log.Path());
  ASSERT_GE(lines.size(), 2u);
  const JsonObject& end = lines[lines.size() - 2];
  EXPECT_EQ(Text(end, "event"), "end");
  EXPECT_EQ(Text(end, "reason"), c.reason);
  EXPECT_EQ(Number(end, "status"), c.status);
  EXPECT_EQ(Text(lines.back(), "event"), "seal");
}

// SignalWithoutLink shows that a signal wins over a missing link. A signal with input ended still
// reads "signal", and end of input alone reads "end of input". The status passed to End, such as
// 106 or 143, is written as given.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceLogEnd,
                         ::testing::Values(EndCase{"Esc", false, false, false, false, false, 0, "Esc"},
                                         EndCase{"Signal", true, true, false, false, false, 0, "signal"},
                                         EndCase{"EndOfInput", false, true, false, false, false, 0, "end of input"},
                                         EndCase{"NoticeRefused", false, false, true, false, false, 0, "notice refused"},
                                         EndCase{"InvalidPort", false, false, false, true, false, 106,
                                                 "invalid port number"},
                                         EndCase{"NoLink", false, false, false, false, true, 0, "no link"},
                                         EndCase{"SignalWithoutLink", true, false, false, false, true, 143,
                                                 "signal"}),
                         [](const ::testing::TestParamInfo<EndCase>& c) { return std::string(c.param.name); });

// With sizeLimit 2000, answered requests are written one at a time until a "log size" line
// appears. After that, answered requests are no longer written singly but counted per minute of
// the session clock.
TEST_F(ServiceLogTest, PastTheSizeLimitAnsweredRequestsAreCountedPerMinute) {
  LogSettings settings = Settings(folder_);
  settings.sizeLimit = 2000;
  ServiceLog log(std::move(settings));
  // Requests one by one until the limit is passed.
  int written = 0;
  while (true) {
    log.TransactionDone(Answered("RD 6902", "0"));
    ++written;
    const std::vector<JsonObject> lines = Lines(log.Path());
    if (Text(lines.back(), "event") == "log size") break;
    // Fails instead of looping forever if no "log size" line comes within 100 requests.
    ASSERT_LT(written, 100);
  }
  const std::size_t linesAtLimit = Lines(log.Path()).size();
  // The minute is the session seconds divided by 60, rounded down: 61 gives minute 1 and 130 gives
  // minute 2.
  now_ = 61;  // minute 1
  for (int i = 0; i < 5; ++i) log.TransactionDone(Answered("RD 6902", "0"));
  // A transaction with a fault is still written in full, with its request line, whose reply is
  // empty, and its fault line.
  log.TransactionDone({"RD 6902", "", 4, 220, {{1, hostlink::Fault::NoAnswer}}});
  log.MenuKey("N", "Turn Test");
  now_ = 130;  // minute 2
  for (int i = 0; i < 3; ++i) log.TransactionDone(Answered("RD 6902", "0"));
  // The expected lines put the count for each minute, one line apiece, before the end line.
  log.End(false, false, 0);
  const std::vector<JsonObject> lines = Lines(log.Path());
  std::vector<std::string> after;
  for (std::size_t i = linesAtLimit; i < lines.size(); ++i) {
    const JsonObject& o = lines[i];
    // Lines without "event" are single request lines.
    after.push_back(o.count("event") == 0 ? "request " + Text(o, "reply")
                                          : Text(o, "event") + ": " + Text(o, "detail"));
  }
  EXPECT_THAT(after, ElementsAre("request ", "fault: no answer", "key: N Turn Test",
                                 "requests: 5 answered in minute 1", "requests: 3 answered in minute 2",
                                 "end: Esc", "seal: the chain ends here"));
  // Counting back from the seal past the end line and the minute 2 count reaches the minute 1
  // count.
  const JsonObject& count = lines[lines.size() - 4];
  EXPECT_EQ(Number(count, "minute"), 1);
  EXPECT_EQ(Number(count, "count"), 5);
}

// The log folder lies under a plain file, so it cannot be made. Every event call is then taken
// silently, Problem says why, and Path stays empty.
TEST_F(ServiceLogTest, AFolderThatCannotBeMadeSilencesTheLogAndSaysWhyOnce) {
  std::ofstream(scratch_ / "plain-file") << "not a folder";
  ServiceLog log(Settings(JoinPath(JoinPath(folder_, "plain-file"), "logs")));
  log.NoticeAnswered(true);
  log.PortChosen(1, "COM1");
  log.TransactionDone(Answered("CR", "CC"));
  log.End(false, false, 0);
  EXPECT_THAT(log.Problem(), ::testing::StartsWith("no service log: will not write into the log folder "));
  EXPECT_THAT(log.Problem(), ::testing::EndsWith(JoinPath(folder_, "plain-file") + " is not a folder"));
  EXPECT_EQ(log.Path(), "");
}

TEST_F(ServiceLogTest, NoFolderNamedIsAProblemToo) {
  // An empty folder name is reported as a problem in the same way.
  ServiceLog log(Settings(""));
  log.End(false, false, 0);
  EXPECT_THAT(log.Problem(), HasSubstr("no folder"));
}

}  // namespace
}  // namespace servicelog

namespace servicelog::testing {

TEST_P(LogFolderChoice, FollowsTheEnvironment) {
  const FolderCase& c = GetParam();
  // Looks the name up in the case's pairs and returns nullptr when it is absent, as getenv does.
  const Environment environment = [&c](const char* name) -> const char* {
    for (const auto& [key, value] : c.environment) {
      if (key == name) return value.c_str();
    }
    return nullptr;
  };
  const LogFolder folder = ChooseLogFolder(environment);
  EXPECT_EQ(folder.off, c.off);
  EXPECT_EQ(folder.path, c.path);
}

}  // namespace servicelog::testing

namespace servicelog {
namespace {

using ::testing::ElementsAre;
using testing::ServiceLogTest;

// Ticket and site go into the start line, and the site's bytes are kept as given.
TEST_F(ServiceLogTest, TicketSiteAndTheRecordsEvents) {
  LogSettings settings = Settings(folder_);
  settings.ticket = "T-1001";
  settings.site = "Lab 3 \xc3\xa9";
  ServiceLog log(std::move(settings));
  log.MenuShown();
  log.ReadingsShown(2120, 0, 0);
  // Readings identical to the last written ones are skipped. A shovel value of 0 reads "shovel in"
  // and 1 reads "shovel out".
  log.ReadingsShown(2120, 0, 0);  // unchanged: not written again
  log.MenuKey("F", "Higher x-Fer.Position");
  log.LiftTargetSent(2120);
  log.LiftReported(true);
  log.MenuKey("R", "Reset");
  log.ResetAnswered(false);
  log.MenuKey("N", "Turn Test");
  // Cycles of the same test are numbered from 1.
  log.TestCycleBegun(carousel::TestKind::Turn);
  log.TestCycleBegun(carousel::TestKind::Turn);
  log.TestEnded(carousel::TestKind::Turn, false);
  log.ReadingsShown(2120, 900, 1);
  const std::vector<JsonObject> lines = Lines(log.Path());
  EXPECT_EQ(Text(lines[0], "ticket"), "T-1001");
  EXPECT_EQ(Text(lines[0], "site"), "Lab 3 \xc3\xa9");
  std::vector<std::string> details;
  for (std::size_t i = 1; i < lines.size(); ++i) details.push_back(Text(lines[i], "event") + ": " + Text(lines[i], "detail"));
  EXPECT_THAT(details, ElementsAre("menu: shown", "readings: lift 2120, turn 0, shovel in", "key: F Higher x-Fer.Position",
                                   "lift: target 2120", "lift ready: ready", "key: R Reset", "reset: declined",
                                   "key: N Turn Test", "cycle: Turn Test cycle 1", "cycle: Turn Test cycle 2",
                                   "test end: Turn Test stopped by a key", "readings: lift 2120, turn 900, shovel out"));
  EXPECT_EQ(Text(lines[10], "test"), "turn");
  EXPECT_EQ(Number(lines[10], "cycle"), 2);
  EXPECT_EQ(Text(lines[11], "by"), "key");
}

/// A disk that fills up: writes succeed until `room` bytes are used, and a
/// write that does not fit writes what fits and fails, as write(2) does.
struct FillingDisk {
  // room is the bytes the disk takes in all, and canReserve says whether Reserve works.
  uint64_t room;
  bool canReserve;
  // used counts bytes written and reserved holds the highest reserved end.
  uint64_t used = 0, reserved = 0;

  // Reserve never records an end past room, so space is room less used. fits never exceeds space,
  // so used never passes room.
  int Write(int fd, std::string_view bytes) {
    const uint64_t space = std::max(room, reserved) - used;
    const std::size_t fits = static_cast<std::size_t>(std::min<uint64_t>(space, bytes.size()));
    // WriteWhole writes only the part that fits, and its own error comes first.
    if (const int error = WriteWhole(fd, bytes.substr(0, fits)); error != 0) return error;
    used += fits;
    // A write that does not fit keeps its prefix and reports ENOSPC: 30 bytes into 10 free writes
    // 10 and fails.
    return fits < bytes.size() ? ENOSPC : 0;
  }
  // Gives EOPNOTSUPP when reserving is off and ENOSPC for an end past room. Otherwise it keeps the
  // highest end asked for.
  int Reserve(int /*fd*/, uint64_t end) {
    if (!canReserve) return EOPNOTSUPP;
    if (end > room) return ENOSPC;
    reserved = std::max(reserved, end);
    return 0;
  }
};

// Fixture for runs whose writes and reserves go to a FillingDisk.
class FullDisk : public ServiceLogTest {
 protected:
  /// A session that writes far more than `disk` holds; the log's text.
  std::string RunOn(FillingDisk& disk, std::string& problem) {
    LogSettings settings = Settings(folder_);
    // Every write and reserve the log makes goes through the disk, which must outlive the
    // ServiceLog.
    settings.write = [&disk](int fd, std::string_view bytes) { return disk.Write(fd, bytes); };
    settings.reserve = [&disk](int fd, uint64_t end) { return disk.Reserve(fd, end); };
    std::string path;
    {
      ServiceLog log(std::move(settings));
      log.NoticeAnswered(true);
      log.MenuKey("N", "Turn Test");
      // 2000 rounds of 0.05 s each make 100 s of session, with a request and a cycle line per
      // round, far more than any room used here.
      for (int i = 0; i < 2000; ++i) {
        now_ += 0.05;
        log.TransactionDone(Answered("RD T14", "1"));
        log.TestCycleBegun(carousel::TestKind::Turn);
      }
      log.CommandDone();
      log.End(false, false, 0);
      problem = log.Problem();
      path = log.Path();
    }
    // The file is read only after the log is destroyed, so its closing work is done.
    int error = 0;
    const std::string text = ReadWholeFile(path, error);
    EXPECT_EQ(error, 0);
    return text;
  }
};

TEST_F(FullDisk, WithRoomReservedTheLogEndsWithLogFullAndItsEndLine) {
  // With reserving, the log stops at "log full" and still fits its end and seal inside the 200 000
  // bytes.
  FillingDisk disk{200'000, true};
  std::string problem;
  const std::string text = RunOn(disk, problem);
  // Problem names the file and the system's no-space text.
  EXPECT_EQ(problem, "no service log: cannot write the service log " + JoinPath(folder_, "2026-12-12T17-50-08.jsonl") +
                         ": No space left on device");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_LE(text.size(), 200'000u);
  const SessionRecord record = RecordOfText(text);
  EXPECT_TRUE(record.logFull);
  EXPECT_EQ(record.unreadableLines, 0);
  EXPECT_FALSE(record.cutShort);
  EXPECT_EQ(record.endReason, "Esc");
  EXPECT_EQ(record.chain.state, ChainVerdict::State::Intact);
  // Its end and the seal went into the room kept for them: ended, and covered.
  EXPECT_THAT(StateOf(record).text, ::testing::StartsWith("intact, but incomplete: it could not be written to the end"));
  EXPECT_EQ(StateOf(record).status, log_status::kIntact);
  // The report says "incomplete" and does not claim the program was stopped.
  const std::string report = ServiceReport(text);
  EXPECT_THAT(report, ::testing::HasSubstr("incomplete"));
  EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr("the program was stopped")));
}

TEST_F(FullDisk, ADiskAlmostFullAtTheStartStillGivesALogWithItsStartAndItsEnd) {
  // Less room than one reserve step: the start line goes in first all the same.
  for (const bool canReserve : {true, false}) {
    // A quarter of a reserve step is tried with and without reserving. Either way the start line
    // gets in and the chain stays intact.
    FillingDisk disk{kReserveStep / 4, canReserve};
    std::string problem;
    const std::string text = RunOn(disk, problem);
    SCOPED_TRACE(canReserve ? "reserving" : "not reserving");
    const SessionRecord record = RecordOfText(text);
    EXPECT_TRUE(record.isLog) << text.substr(0, 200);
    EXPECT_EQ(record.version, "9.8.7");
    EXPECT_EQ(record.chain.state, ChainVerdict::State::Intact);
    EXPECT_THAT(problem, ::testing::EndsWith("No space left on device"));
    if (canReserve) {
      // Without reserving, nothing is kept for the closing lines.
      EXPECT_TRUE(record.logFull);
      EXPECT_EQ(record.endReason, "Esc");
    }
  }
}

TEST_F(FullDisk, ANearlyFullDiskKeepsEveryLineThatFitsBeforeLogFull) {
  // Less room than a reserve step, but room for some 25 lines: the reserve
  // takes what there is, and the lines go in until only the closing room is left.
  for (const uint64_t room : {uint64_t{4 * 1024}, uint64_t{6 * 1024}, uint64_t{8 * 1024}}) {
    FillingDisk disk{room, true};
    std::string problem;
    const std::string text = RunOn(disk, problem);
    SCOPED_TRACE(std::to_string(room) + " bytes free");
    EXPECT_LE(text.size(), room);
    EXPECT_GE(text.size() + kClosingRoom, room) << "every line that fit";
    const SessionRecord record = RecordOfText(text);
    EXPECT_TRUE(record.logFull);
    EXPECT_EQ(record.endReason, "Esc");
    EXPECT_GE(record.lines, static_cast<int64_t>(room / 200));
    EXPECT_EQ(StateOf(record).status, log_status::kIntact) << StateOf(record).text;
  }
}

TEST_F(FullDisk, ADiskWithoutRoomForTheStartLineLeavesNoFileThatPassesForALog) {
  // Forty bytes do not hold the start line. No log file is left behind and Path is empty.
  FillingDisk disk{40, true};
  LogSettings settings = Settings(folder_);
  settings.write = [&disk](int fd, std::string_view bytes) { return disk.Write(fd, bytes); };
  settings.reserve = [&disk](int fd, uint64_t end) { return disk.Reserve(fd, end); };
  ServiceLog log(std::move(settings));
  log.NoticeAnswered(true);
  log.PortChosen(1, "/dev/ttyS0");
  log.End(false, false, 0);
  EXPECT_EQ(log.Problem(), "no service log: cannot write the service log " +
                               JoinPath(folder_, "2026-12-12T17-50-08.jsonl") + ": No space left on device");
  EXPECT_EQ(log.Path(), "");
  EXPECT_THAT(ListLogFiles(folder_), ::testing::IsEmpty());
}

TEST_F(FullDisk, TheProblemNamesTheFileByTheNameItEndsWith) {
  // With room of exactly kClosingRoom, the write fails after the rename, and Problem names the
  // file by its COM1 name.
  FillingDisk disk{kClosingRoom, true};
  LogSettings settings = Settings(folder_);
  settings.write = [&disk](int fd, std::string_view bytes) { return disk.Write(fd, bytes); };
  settings.reserve = [&disk](int fd, uint64_t end) { return disk.Reserve(fd, end); };
  ServiceLog log(std::move(settings));
  log.PortChosen(1, "/dev/ttyS0");
  log.End(false, false, 0);
  EXPECT_EQ(log.Path(), JoinPath(folder_, "2026-12-12T17-50-08-COM1.jsonl"));
  EXPECT_EQ(log.Problem(), "no service log: cannot write the service log " + log.Path() + ": No space left on device");
}

TEST_F(FullDisk, WithoutReservingALineThatDoesNotFitLeavesNothingOfItself) {
  // Without reserving, a line that does not fit is cut back. The text then ends on a newline and
  // every line parses.
  FillingDisk disk{100'000, false};
  std::string problem;
  const std::string text = RunOn(disk, problem);
  EXPECT_THAT(problem, ::testing::EndsWith("No space left on device"));
  ASSERT_FALSE(text.empty());
  // The newline shows the log was cut back to its last whole line.
  EXPECT_EQ(text.back(), '\n');  // cut back to its last whole line
  const SessionRecord record = RecordOfText(text);
  EXPECT_EQ(record.unreadableLines, 0);
  EXPECT_FALSE(record.cutShort);
  EXPECT_EQ(record.chain.state, ChainVerdict::State::Intact);
}

}  // namespace
}  // namespace servicelog
