// The service log of real sessions: the real program in tmux against the
// real simulator, with the log folder in the scratch folder.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "servicelog/json_line.h"
#include "tests/e2e_harness.h"
#include "tests/log_reading.h"

namespace {

using e2e::Events;
using e2e::FramesOf;
using e2e::Number;
using e2e::kMenuPrompt;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::Text;
using e2e::WaitsForKey;
using e2e::WaitUntil;
using servicelog::JsonObject;
using testing::HasSubstr;
using namespace std::chrono_literals;

class ServiceLogSession : public testing::Test {
 protected:
  /// The program with its logs in `logFolder` ("" for the scratch folder's
  /// "logs"), the simulator run with `simOptions` besides its serial number.
  void Start(std::string logFolder = "", std::vector<std::string> simOptions = {"--lift-speed", "20000"}) {
    logFolder_ = logFolder.empty() ? dir_.File("logs") : logFolder;
    simOptions.insert(simOptions.begin(), {"--serial", "4711"});
    sim_ = std::make_unique<Simulator>(dir_, simOptions);
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
    terminal_ = std::make_unique<Terminal>(dir_, "CAROUSEL_LOG_DIR='" + logFolder_ + "' " + e2e::ServiceCommand(sim_->Link()));
    ASSERT_TRUE(e2e::LogInToMenu(*terminal_, pid_, "Zo\xc3\xab \"Q\" O'Neil"));
  }

  void PressMenuKey(const std::string& key) {
    ASSERT_TRUE(e2e::TypeMenuKey(*terminal_, pid_, key)) << terminal_->ScreenText();
  }

  void EscapeToTheEnd() {
    ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); }, 30s)) << terminal_->ScreenText();
    terminal_->SendKeys({"Escape"});
    ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
    ASSERT_TRUE(sim_->WaitForLastRequest("CQ", 10s));
  }

  /// The one log file in the log folder; "" while there is none.
  std::string LogFile() const { return e2e::OnlyLogFile(logFolder_); }

  /// The log's lines; every one must be whole and parse.
  std::vector<JsonObject> LogLines() const { return e2e::LogLines(LogFile()); }

  ScratchDir dir_;
  std::string logFolder_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Terminal> terminal_;
  pid_t pid_ = 0;
};

TEST_F(ServiceLogSession, AccountsForEveryRequestTheSimulatorSawAndReportsIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PressMenuKey("n"));
  ASSERT_NO_FATAL_FAILURE(EscapeToTheEnd());
  EXPECT_EQ(terminal_->ExitStatus(), 0);

  const std::string file = LogFile();
  ASSERT_NE(file, "");
  EXPECT_THAT(file, testing::EndsWith("-COM1.jsonl"));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::vector<JsonObject> lines = LogLines();
  EXPECT_EQ(e2e::FramesDisagree(lines, sim_->Requests()), "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Text(lines.front(), "event"), "start");
  EXPECT_NE(Text(lines.front(), "version"), "");
  EXPECT_THAT(Events(lines, "notice"), testing::ElementsAre("accepted"));
  EXPECT_THAT(Events(lines, "port"), testing::ElementsAre("COM1 " + sim_->Link()));
  EXPECT_THAT(Events(lines, "operator"), testing::ElementsAre("Zo\xc3\xab \"Q\" O'Neil"));
  EXPECT_THAT(Events(lines, "open comport"), testing::ElementsAre("0"));
  EXPECT_THAT(Events(lines, "link"), testing::ElementsAre("up"));
  const std::vector<std::string> words = Events(lines, "configuration");
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(words[2], "S-Nbr 4711");
  EXPECT_THAT(Events(lines, "key"), testing::ElementsAre("n Turn In/Out", "Esc Quit"));
  EXPECT_THAT(Events(lines, "esc"), testing::ElementsAre("at the menu: ends the session"));
  // The simulator answers at once, but a loaded machine may run it or the
  // program too late for a 55 ms read (a reply missed or cut short): that,
  // and nothing else, may go wrong.
  EXPECT_THAT(Events(lines, "fault"), testing::Each(testing::AnyOfArray(e2e::FaultKindsOfALoadedMachine())));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Text(lines[lines.size() - 2], "event"), "end");
  EXPECT_EQ(Text(lines[lines.size() - 2], "reason"), "Esc");
  EXPECT_EQ(Number(lines[lines.size() - 2], "status"), 0);
  EXPECT_EQ(Text(lines.back(), "event"), "seal");

  // The reader: the newest log of the folder, as the technician asks for it.
  FILE* report = popen(("CAROUSEL_LOG_DIR='" + logFolder_ + "' '" + e2e::ServiceBinary() + "' --log").c_str(), "r");
  ASSERT_NE(report, nullptr);
  std::string shown;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, report)) > 0;) shown.append(buffer, n);
  EXPECT_EQ(pclose(report), 0) << shown;
  EXPECT_THAT(shown, HasSubstr(file));
  EXPECT_THAT(shown, HasSubstr("  Operator       Zo\xc3\xab \"Q\" O'Neil"));
  EXPECT_THAT(shown, HasSubstr("  Device         serial number 4711"));
  EXPECT_THAT(shown, HasSubstr("  Not read       none"));
  EXPECT_THAT(shown, testing::ContainsRegex("n +Turn In/Out +done"));
  EXPECT_THAT(shown, HasSubstr("  Reason         Esc at the menu\n  Exit status    0\n"));
  EXPECT_THAT(shown, HasSubstr("  Log state      intact: "));
}

TEST_F(ServiceLogSession, EveryLineWrittenBeforeAKillIsWhole) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PressMenuKey("N"));  // the turn test runs until a key
  // Kill it in the middle of the test cycle, while it writes line after line.
  ASSERT_TRUE(WaitUntil([&] { return FramesOf(LogLines()).size() > 120 && Events(LogLines(), "key").size() == 1; },
                        60s));
  ASSERT_EQ(kill(pid_, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return e2e::Gone(pid_); }));

  const std::vector<JsonObject> lines = LogLines();
  EXPECT_THAT(Events(lines, "key"), testing::ElementsAre("N Turn Test"));
  EXPECT_THAT(Events(lines, "end"), testing::IsEmpty());
  // Every frame the log names reached the simulator (but an unanswered
  // attempt a purge dropped); at most the one in flight at the kill is
  // missing from the log.
  std::vector<std::string> seen = sim_->Requests();
  const std::string disagree = e2e::FramesDisagree(lines, seen);
  if (!disagree.empty() && !seen.empty()) seen.pop_back();
  EXPECT_EQ(disagree.empty() ? "" : e2e::FramesDisagree(lines, seen), "");
}

TEST_F(ServiceLogSession, AnEndSignalIsLoggedWithTheFinalExitStatus) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitUntil([&] { return WaitsForKey(pid_); })) << terminal_->ScreenText();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 128 + SIGTERM);
  ASSERT_TRUE(sim_->WaitForLastRequest("CQ"));

  const std::vector<JsonObject> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Text(lines.back(), "event"), "seal");
  EXPECT_EQ(Text(lines[lines.size() - 2], "event"), "end");
  EXPECT_EQ(Text(lines[lines.size() - 2], "reason"), "signal");
  EXPECT_EQ(Number(lines[lines.size() - 2], "status"), 128 + SIGTERM);
  EXPECT_EQ(e2e::FramesDisagree(lines, sim_->Requests()), "");
}

TEST_F(ServiceLogSession, AControllerThatAnswersAfterTheReadLeavesLateReplyFaults) {
  // Margin: every reply comes 100 ms after its request, 25 ms after the
  // read and its grace gave up: each one is late, whatever the load adds.
  ASSERT_NO_FATAL_FAILURE(Start("", {"--lift-speed", "20000", "--delay", "100"}));
  ASSERT_NO_FATAL_FAILURE(EscapeToTheEnd());
  EXPECT_EQ(terminal_->ExitStatus(), 0);

  const std::vector<JsonObject> lines = LogLines();
  EXPECT_EQ(e2e::FramesDisagree(lines, sim_->Requests()), "");
  std::vector<std::string> late;
  for (const std::string& fault : Events(lines, "fault")) {
    if (fault.rfind("late reply ", 0) == 0) late.push_back(fault);
  }
  EXPECT_THAT(late, testing::Not(testing::IsEmpty()));
}

struct Unwritable {
  const char* name;
  std::string folder;  // under the scratch folder unless absolute or "off"
  bool reported;
};

class UnwritableLogFolder : public ServiceLogSession, public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableLogFolder, LeavesTheSessionAndItsStatusAndSaysWhyOnceAfterTheEnd) {
  std::ofstream(dir_.File("plain-file")) << "not a folder\n";
  const std::string folder = GetParam().folder;
  ASSERT_NO_FATAL_FAILURE(Start(folder[0] == '/' || folder == "off" ? folder : dir_.File(folder)));
  ASSERT_NO_FATAL_FAILURE(PressMenuKey("n"));
  ASSERT_NO_FATAL_FAILURE(EscapeToTheEnd());
  EXPECT_EQ(terminal_->ExitStatus(), 0);

  const std::string notice = "carousel-service: no service log: ";
  // The pane's output reaches its file a little after the program ended.
  if (GetParam().reported) {
    EXPECT_TRUE(terminal_->WaitForOutput(notice)) << terminal_->Output();
  }
  const std::string output = terminal_->Output();
  const std::size_t said = output.find(notice);
  if (!GetParam().reported) {
    EXPECT_EQ(said, std::string::npos) << output;
    return;
  }
  ASSERT_NE(said, std::string::npos) << output;
  EXPECT_EQ(output.find(notice, said + 1), std::string::npos) << "said more than once";
  // After the last screen the session drew: the terminal was restored first.
  EXPECT_GT(said, output.rfind(kMenuPrompt));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableLogFolder,
                         testing::Values(Unwritable{"MissingAndUnmakeable", "plain-file/logs", true},
                                         Unwritable{"ReadOnly", "/sys", true},
                                         Unwritable{"Off", "off", false}),
                         [](const testing::TestParamInfo<Unwritable>& c) { return std::string(c.param.name); });

}  // namespace
