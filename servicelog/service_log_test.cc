#include "servicelog/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace servicelog {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// A scratch folder and a writer with a hand-moved clock.
class ServiceLogTest : public testing::Test {
 protected:
  ServiceLogTest() {
    char pattern[] = "/tmp/servicelog-test-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  ~ServiceLogTest() override { std::filesystem::remove_all(folder_); }

  LogSettings Settings(std::string folder) {
    LogSettings s;
    s.folder = std::move(folder);
    s.version = "9.8.7";
    s.start = {"2026-12-12T17:50:08+01:00", "2026-12-12T17-50-08"};
    s.user = "tech";
    s.host = "bench-pc";
    s.seconds = [this] { return now_; };
    return s;
  }

  /// The file's lines, parsed; fails the test on a line that is not whole.
  std::vector<JsonObject> Lines(const std::string& path) {
    int error = 0;
    const std::string text = ReadWholeFile(path, error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::vector<JsonObject> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::optional<JsonObject> o = ParseJsonLine(text.substr(start, end - start));
      EXPECT_TRUE(o.has_value()) << text.substr(start, end - start);
      if (o) lines.push_back(*o);
      start = end + 1;
    }
    return lines;
  }

  static std::string Text(const JsonObject& o, const char* name) {
    const auto it = o.find(name);
    return it == o.end() ? "<missing>" : it->second.text;
  }
  static double Number(const JsonObject& o, const char* name) {
    const auto it = o.find(name);
    return it == o.end() ? -1 : it->second.number;
  }

  static hostlink::Transaction Answered(std::string_view request, std::string_view reply) {
    return hostlink::Transaction{request, reply, 1, 12, {}};
  }

  std::string folder_;
  double now_ = 0;
};

TEST_F(ServiceLogTest, StartLineHoldsVersionTimeUserAndHost) {
  ServiceLog log(Settings(folder_));
  ASSERT_EQ(log.Problem(), "");
  EXPECT_EQ(log.Path(), folder_ + "/2026-12-12T17-50-08.jsonl");
  const std::vector<JsonObject> lines = Lines(log.Path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Text(lines[0], "event"), "start");
  EXPECT_EQ(Text(lines[0], "version"), "9.8.7");
  EXPECT_EQ(Text(lines[0], "time"), "2026-12-12T17:50:08+01:00");
  EXPECT_EQ(Text(lines[0], "user"), "tech");
  EXPECT_EQ(Text(lines[0], "host"), "bench-pc");
  EXPECT_EQ(Number(lines[0], "t"), 0);
}

TEST_F(ServiceLogTest, FileIsPrivateWhateverTheUmask) {
  const mode_t old = umask(0);
  ServiceLog log(Settings(folder_ + "/new/folder"));
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat(log.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder_ + "/new/folder").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ServiceLogTest, TakesThePortIntoItsNameAndNeverOverwrites) {
  ServiceLog first(Settings(folder_));
  ServiceLog second(Settings(folder_));
  EXPECT_EQ(second.Path(), folder_ + "/2026-12-12T17-50-08-2.jsonl");
  first.PortChosen(1, "/dev/ttyS0");
  second.PortChosen(1, "/dev/ttyS0");
  EXPECT_EQ(first.Path(), folder_ + "/2026-12-12T17-50-08-COM1.jsonl");
  EXPECT_EQ(second.Path(), folder_ + "/2026-12-12T17-50-08-COM1-2.jsonl");
  EXPECT_EQ(Lines(first.Path()).size(), 2u);
  EXPECT_EQ(Lines(second.Path()).size(), 2u);
}

TEST_F(ServiceLogTest, EveryLineIsInTheFileAsSoonAsItHappened) {
  ServiceLog log(Settings(folder_));
  now_ = 1.5;
  log.NoticeAnswered(true);
  EXPECT_EQ(Lines(log.Path()).size(), 2u);
  now_ = 3.25;
  log.PortChosen(2, "/dev/ttyUSB0");
  log.OperatorNamed("M\x81ller \"Max\"\x07");
  log.ComportOpened(0);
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

TEST_F(ServiceLogTest, FaultsFollowTheirRequestOneLineEach) {
  ServiceLog log(Settings(folder_));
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

TEST_F(ServiceLogTest, KeysEscAndTheEnd) {
  ServiceLog log(Settings(folder_));
  log.EscPressed();
  log.MenuKey("N", "Turn Test");
  log.EscPressed();
  log.CommandDone();
  log.MenuKey("Esc", "Quit");
  log.CommandDone();
  log.ExitSteps();
  log.End(false, false, 0);
  std::vector<std::string> details;
  for (const JsonObject& o : Lines(log.Path())) details.push_back(Text(o, "event") + ": " + Text(o, "detail"));
  EXPECT_THAT(details, ElementsAre("start: carousel-service 9.8.7", "esc: interrupted start-up", "key: N Turn Test",
                                   "esc: interrupted Turn Test", "done: Turn Test", "key: Esc Quit",
                                   "esc: at the menu: ends the session", "done: the exit",
                                   "exit steps: reset and CQ", "end: Esc"));
}

struct EndCase {
  const char* name;
  bool signalled, inputEnded, refused, invalid, linkDown;
  int status;
  const char* reason;
};

class ServiceLogEnd : public ServiceLogTest, public testing::WithParamInterface<EndCase> {};

TEST_P(ServiceLogEnd, NamesTheReasonAndStatus) {
  const EndCase& c = GetParam();
  ServiceLog log(Settings(folder_));
  log.NoticeAnswered(!c.refused);
  if (c.invalid) log.PortInvalid();
  if (c.linkDown) log.LinkResult(false);
  log.End(c.signalled, c.inputEnded, c.status);
  const std::vector<JsonObject> lines = Lines(log.Path());
  EXPECT_EQ(Text(lines.back(), "event"), "end");
  EXPECT_EQ(Text(lines.back(), "reason"), c.reason);
  EXPECT_EQ(Number(lines.back(), "status"), c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceLogEnd,
                         testing::Values(EndCase{"Esc", false, false, false, false, false, 0, "Esc"},
                                         EndCase{"Signal", true, true, false, false, false, 0, "signal"},
                                         EndCase{"EndOfInput", false, true, false, false, false, 0, "end of input"},
                                         EndCase{"NoticeRefused", false, false, true, false, false, 0, "notice refused"},
                                         EndCase{"InvalidPort", false, false, false, true, false, 106,
                                                 "invalid port number"},
                                         EndCase{"NoLink", false, false, false, false, true, 0, "no link"},
                                         EndCase{"SignalWithoutLink", true, false, false, false, true, 143,
                                                 "signal"}),
                         [](const testing::TestParamInfo<EndCase>& c) { return std::string(c.param.name); });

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
    ASSERT_LT(written, 100);
  }
  const std::size_t linesAtLimit = Lines(log.Path()).size();
  now_ = 61;  // minute 1
  for (int i = 0; i < 5; ++i) log.TransactionDone(Answered("RD 6902", "0"));
  log.TransactionDone({"RD 6902", "", 4, 220, {{1, hostlink::Fault::NoAnswer}}});
  log.MenuKey("N", "Turn Test");
  now_ = 130;  // minute 2
  for (int i = 0; i < 3; ++i) log.TransactionDone(Answered("RD 6902", "0"));
  log.End(false, false, 0);
  const std::vector<JsonObject> lines = Lines(log.Path());
  std::vector<std::string> after;
  for (std::size_t i = linesAtLimit; i < lines.size(); ++i) {
    const JsonObject& o = lines[i];
    after.push_back(o.count("event") == 0 ? "request " + Text(o, "reply")
                                          : Text(o, "event") + ": " + Text(o, "detail"));
  }
  EXPECT_THAT(after, ElementsAre("request ", "fault: no answer", "key: N Turn Test",
                                 "requests: 5 answered in minute 1", "requests: 3 answered in minute 2",
                                 "end: Esc"));
  const JsonObject& count = lines[lines.size() - 3];
  EXPECT_EQ(Number(count, "minute"), 1);
  EXPECT_EQ(Number(count, "count"), 5);
}

struct UnwritableCase {
  const char* name;
  std::string folder;  // relative to the scratch folder when it starts without "/"
  const char* problem;
};

class ServiceLogUnwritable : public ServiceLogTest, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(ServiceLogUnwritable, FallsSilentAndSaysWhyOnce) {
  ASSERT_EQ(close(open((folder_ + "/plain-file").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  const UnwritableCase& c = GetParam();
  const std::string folder = c.folder[0] == '/' ? c.folder : folder_ + "/" + c.folder;
  ServiceLog log(Settings(folder));
  log.NoticeAnswered(true);
  log.PortChosen(1, "/dev/ttyS0");
  log.TransactionDone(Answered("CR", "CC"));
  log.End(false, false, 0);
  EXPECT_THAT(log.Problem(), HasSubstr(c.problem));
  EXPECT_THAT(log.Problem(), testing::StartsWith("no service log: "));
  EXPECT_EQ(log.Path(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceLogUnwritable,
    testing::Values(UnwritableCase{"UnderAPlainFile", "plain-file/logs", "Not a directory"},
                    UnwritableCase{"MissingAndUnmakeable", "/proc/carousel-service-logs", "folder"},
                    UnwritableCase{"ReadOnlyForEveryone", "/sys", "Permission denied"}),
    [](const testing::TestParamInfo<UnwritableCase>& c) { return std::string(c.param.name); });

TEST_F(ServiceLogTest, ADiskThatFillsUpStopsTheLogAndKeepsTheFirstReason) {
  LogSettings settings = Settings(folder_);
  settings.create = [](const std::string&, int& fd) {
    fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
  };
  ServiceLog log(std::move(settings));
  log.NoticeAnswered(true);
  log.TransactionDone(Answered("CR", "CC"));
  log.End(false, false, 0);
  EXPECT_EQ(log.Problem(), "no service log: cannot write the service log " + folder_ +
                               "/2026-12-12T17-50-08.jsonl: No space left on device");
}

TEST_F(ServiceLogTest, NoFolderNamedIsAProblemToo) {
  ServiceLog log(Settings(""));
  log.End(false, false, 0);
  EXPECT_THAT(log.Problem(), HasSubstr("no folder"));
}

}  // namespace
}  // namespace servicelog

namespace servicelog {
namespace {

struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  bool off;
  std::string path;
};

class LogFolderChoice : public testing::TestWithParam<FolderCase> {};

TEST_P(LogFolderChoice, FollowsTheEnvironment) {
  const FolderCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFolderChoice,
    testing::Values(
        FolderCase{"LogDirFirst", {{"CAROUSEL_LOG_DIR", "/srv/logs"}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, false,
                   "/srv/logs"},
        FolderCase{"Off", {{"CAROUSEL_LOG_DIR", "off"}, {"HOME", "/h"}}, true, ""},
        FolderCase{"EmptyLogDirIsUnset", {{"CAROUSEL_LOG_DIR", ""}, {"HOME", "/h"}}, false,
                   "/h/.local/state/carousel-service"},
        FolderCase{"StateHome", {{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, false, "/s/carousel-service"},
        FolderCase{"RelativeStateHomeIsIgnored", {{"XDG_STATE_HOME", "s"}, {"HOME", "/h"}}, false,
                   "/h/.local/state/carousel-service"},
        FolderCase{"Home", {{"HOME", "/h"}}, false, "/h/.local/state/carousel-service"},
        FolderCase{"Nothing", {}, false, ""}),
    [](const testing::TestParamInfo<FolderCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace servicelog
