// The service record of real sessions: the report checked against the
// simulator's trace, its JSON against its text, a device's history over three
// sessions with a slowed turn in the third, the check of a real log and of a
// copy with one byte changed, and what --log does with files that are no logs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "servicelog/safe_text.h"
#include "tests/e2e_harness.h"
#include "tests/log_reading.h"

namespace {

using e2e::Events;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using testing::HasSubstr;
using namespace std::chrono_literals;

constexpr auto kStartUp = 40s;
const char* const kMenuPrompt = "Please select now >";
const std::string kTurnOut = "ST 1702";    // the turn drive set: the turn goes out
const std::string kShovelOut = "ST 1701";  // the shovel drive set

/// A program run to its end with its output and status.
struct Finished {
  int status = -1;
  std::string out, err;
};

Finished RunProgram(const ScratchDir& dir, std::vector<std::string> args, const std::string& logFolder) {
  args.insert(args.begin(), e2e::ServiceBinary());
  const std::string saved = getenv("CAROUSEL_LOG_DIR") != nullptr ? getenv("CAROUSEL_LOG_DIR") : "";
  setenv("CAROUSEL_LOG_DIR", logFolder.c_str(), 1);
  const pid_t pid = e2e::Spawn(args, dir.File("run.out"), dir.File("run.err"));
  setenv("CAROUSEL_LOG_DIR", saved.c_str(), 1);
  Finished run;
  int status = 0;
  if (pid > 0 && e2e::WaitForChild(pid, status)) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = e2e::ReadFile(dir.File("run.out"));
  run.err = e2e::ReadFile(dir.File("run.err"));
  return run;
}

/// Lines that hold `text`, for readable failures.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : LinesOf(text)) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

long CountOf(const std::vector<std::string>& requests, const std::string& request) {
  return std::count(requests.begin(), requests.end(), request);
}

/// One session against its own simulator, logging into a shared folder.
class Visit {
 public:
  Visit(const std::string& logFolder, std::vector<std::string> simOptions, const std::string& ticket) {
    simOptions.insert(simOptions.begin(), {"--serial", "4711", "--lift-speed", "20000"});
    sim_ = std::make_unique<Simulator>(dir_, simOptions);
    logFolder_ = logFolder;
    before_ = LogNames();
    terminal_ = std::make_unique<Terminal>(dir_, "CAROUSEL_LOG_DIR='" + logFolder + "' " +
                                                     e2e::ServiceCommand(sim_->Link()) + " --ticket " + ticket +
                                                     " --site 'Lab 3'");
  }

  ::testing::AssertionResult Begin(const std::string& name) {
    if (!sim_->Started()) return ::testing::AssertionFailure() << sim_->Log();
    if (!e2e::LogIn(*terminal_, "1", name)) return ::testing::AssertionFailure() << "log-in";
    if (!terminal_->WaitForText(kMenuPrompt, kStartUp)) return ::testing::AssertionFailure() << terminal_->ScreenText();
    pid_ = terminal_->ProgramPid();
    return pid_ > 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no program";
  }

  void Key(const std::string& key) { ASSERT_TRUE(e2e::TypeMenuKey(*terminal_, pid_, key)) << terminal_->ScreenText(); }

  /// Runs a test cycle until the log holds `cycles` of its cycles, then
  /// stops it with `stop` (a key, or "Escape").
  void RunTest(const std::string& key, std::size_t cycles, const std::string& stop) {
    const std::size_t before = Events(LogLines(), "cycle").size();
    ASSERT_NO_FATAL_FAILURE(Key(key));
    ASSERT_TRUE(WaitUntil([&] { return Events(LogLines(), "cycle").size() >= before + cycles; }, 60s))
        << terminal_->ScreenText();
    // Keys typed during the test are seen by its waits.
    if (stop == "Escape") terminal_->SendKeys({"Escape"});
    else terminal_->SendText(stop);
    ASSERT_TRUE(WaitUntil([&] { return !Events(LogLines(), "test end").empty() && e2e::WaitsForKey(pid_); }))
        << terminal_->ScreenText();
  }

  void Quit() {
    ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid_); })) << terminal_->ScreenText();
    terminal_->SendKeys({"Escape"});
    ASSERT_TRUE(terminal_->WaitForExit(30s)) << terminal_->ScreenText();
    ASSERT_TRUE(sim_->WaitForLastRequest("CQ", 10s));
    ASSERT_TRUE(sim_->WaitUntilSettled());
  }

  /// The log this session writes: the one file that was not there before it.
  std::string LogFile() const {
    std::vector<std::string> added;
    for (const std::string& name : LogNames()) {
      if (std::find(before_.begin(), before_.end(), name) == before_.end()) added.push_back(name);
    }
    return added.size() == 1 ? logFolder_ + "/" + added[0] : "";
  }
  std::vector<std::string> LogNames() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(logFolder_.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 6 && name.substr(name.size() - 6) == ".jsonl") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }
  std::vector<servicelog::JsonObject> LogLines() const {
    std::vector<servicelog::JsonObject> lines;
    const std::string text = e2e::ReadFile(LogFile());
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (std::optional<servicelog::JsonObject> o = servicelog::ParseJsonLine(line)) lines.push_back(*o);
    }
    return lines;
  }

  ScratchDir dir_;
  std::string logFolder_;
  std::vector<std::string> before_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Terminal> terminal_;
  pid_t pid_ = 0;
};

class ServiceRecord : public testing::Test {
 protected:
  std::string Logs() const { return dir_.File("logs"); }
  ScratchDir dir_;
};

/// The report's commands table rows by command name.
std::string RowOf(const std::string& report, const std::string& command) {
  const std::vector<std::string> rows = LinesWith(report, "  " + command + "  ");
  return rows.empty() ? "" : rows.front();
}

TEST_F(ServiceRecord, AReportOfEachKindOfCommandAgreesWithTheSimulatorsTrace) {
  Visit visit(Logs(), {}, "T-1001");
  ASSERT_TRUE(visit.Begin("Max Muster"));
  ASSERT_NO_FATAL_FAILURE(visit.Key("F"));  // a lift move
  const std::size_t testFrom = visit.sim_->Requests().size();
  ASSERT_NO_FATAL_FAILURE(visit.RunTest("N", 4, "x"));  // a turn test stopped by a key
  const std::vector<std::string> testRequests = visit.sim_->RequestsFrom(testFrom);
  ASSERT_NO_FATAL_FAILURE(visit.Key("R"));
  ASSERT_TRUE(visit.terminal_->WaitForText("Reset? [Y/N]"));
  ASSERT_NO_FATAL_FAILURE(visit.Key("n"));  // declined
  ASSERT_NO_FATAL_FAILURE(visit.RunTest("S", 2, "Escape"));  // a shovel test stopped by Esc
  ASSERT_NO_FATAL_FAILURE(visit.Quit());
  ASSERT_EQ(visit.terminal_->ExitStatus(), 0);

  const Finished report = RunProgram(dir_, {"--log"}, Logs());
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string& text = report.out;
  EXPECT_TRUE(servicelog::IsTerminalSafe(text));
  EXPECT_THAT(text, HasSubstr("  Device         serial number 4711\n"));
  EXPECT_THAT(text, HasSubstr("  Operator       Max Muster\n  Ticket         T-1001\n  Site           Lab 3\n"));
  EXPECT_THAT(text, HasSubstr("  Controller     answered the communication request\n"));

  // Every request the simulator saw is counted once, in its command's row or at the menu.
  const std::vector<std::string> trace = visit.sim_->Requests();
  long counted = 0;
  bool inTable = false;
  for (const std::string& line : LinesOf(text)) {
    if (line.rfind("  Time ", 0) == 0 && line.find("Requests") != std::string::npos) {
      inTable = true;
      continue;
    }
    if (inTable && line.rfind("  At the menu", 0) == 0) {
      counted += std::stol(line.substr(17));
      break;
    }
    if (!inTable) continue;
    // The right-aligned requests and faults follow the duration ("1.234 s").
    const std::size_t unit = line.find(" s  ");
    if (unit == std::string::npos) continue;
    std::istringstream numbers(line.substr(unit + 2));
    long requests = 0, faults = 0;
    numbers >> requests >> faults;
    counted += requests;
  }
  EXPECT_EQ(counted, static_cast<long>(trace.size())) << text;

  // The lift move went to the target the simulator was sent.
  std::string target;
  for (const std::string& r : trace) {
    if (r.rfind("WR DM6 ", 0) == 0) target = r.substr(7);
  }
  ASSERT_NE(target, "");
  EXPECT_THAT(RowOf(text, "Higher x-Fer.Position"), testing::ContainsRegex("done .* lift to " + target + ", ready after [0-9.]+ s$"));

  // Each cycle runs from one turn out to the next.
  const long turnOuts = CountOf(testRequests, kTurnOut);
  ASSERT_GE(turnOuts, 4);
  EXPECT_THAT(RowOf(text, "Turn Test"), testing::ContainsRegex("stopped by a key .* " + std::to_string(turnOuts - 1) + " cycles$"));
  EXPECT_THAT(text, testing::ContainsRegex("  Turn Test +" + std::to_string(turnOuts - 1) + "  .* by a key\n"));
  EXPECT_THAT(RowOf(text, "Reset"), testing::ContainsRegex("  R +Reset +declined "));
  EXPECT_THAT(RowOf(text, "Shovel Test"), testing::ContainsRegex("stopped by Esc "));
  EXPECT_THAT(RowOf(text, "Quit"), testing::ContainsRegex("  Esc +Quit +ends the session$"));

  // The end: the lift as last read, the turn and shovel as last shown.
  EXPECT_THAT(text, HasSubstr("  Lift           " + std::to_string(std::stol(visit.sim_->LastReply("RD DM6"))) + "\n"));
  EXPECT_THAT(text, HasSubstr("  Reason         Esc at the menu\n  Exit status    0\n  Line losses    none\n"));
  EXPECT_THAT(text, HasSubstr("  Faults         clean\n  Log            intact: "));

  // The JSON holds the same facts as the text.
  const std::string json = RunProgram(dir_, {"--log", "--format", "json"}, Logs()).out;
  std::ofstream(dir_.File("report.json")) << json;
  FILE* pipe = popen(("python3 -c 'import json,sys\n"
                      "d=json.load(open(sys.argv[1]))\n"
                      "v=d[\"visit\"]\n"
                      "print(\"  Operator       \"+v[\"operator\"])\n"
                      "print(\"  Device         serial number %d\" % v[\"serialNumber\"])\n"
                      "print(\"  Start-up       %.3f s, from opening the port to the menu\" % v[\"startUpSeconds\"])\n"
                      "for c in d[\"commands\"]:\n"
                      "  if c[\"seconds\"] is not None: print(\"ROW\\t%s\\t%s\\t%8s  %8d  %6d\" % (c[\"command\"], c[\"outcome\"], \"%.3f s\" % c[\"seconds\"], c[\"requests\"], c[\"faults\"]))\n"
                      "for c in d[\"testCycles\"]: print(\"  %-11s  %6d  %8.3f  %7.3f  %7.3f  by %s\" % (c[\"test\"], c[\"cycles\"], c[\"shortestSeconds\"], c[\"meanSeconds\"], c[\"longestSeconds\"], {\"key\": \"a key\", \"Esc\": \"Esc\"}[c[\"stoppedBy\"]]))\n"
                      "e=d[\"end\"]\n"
                      "print(\"  Lift           %d\" % e[\"lift\"])\n"
                      "print(\"  Turn           %d\" % e[\"turn\"])\n"
                      "print(\"  Shovel         \"+e[\"shovel\"])\n"
                      "print(\"  Exit status    %d\" % e[\"exitStatus\"])\n"
                      "print(\"  Faults         \"+d[\"summary\"][\"text\"])\n"
                      "print(\"  Log            \"+d[\"log\"][\"text\"])\n' " +
                      dir_.File("report.json"))
                         .c_str(),
                     "r");
  ASSERT_NE(pipe, nullptr);
  std::string fromJson;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) fromJson.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << json;
  const std::vector<std::string> jsonFacts = LinesOf(fromJson);
  ASSERT_EQ(jsonFacts.size(), 17u) << fromJson;
  for (const std::string& fact : jsonFacts) {
    if (fact.rfind("ROW\t", 0) != 0) {
      EXPECT_THAT(text, HasSubstr(fact + "\n")) << "from the JSON: " << fact;
      continue;
    }
    // A command: its row holds its outcome, duration, requests and faults.
    std::istringstream fields(fact.substr(4));
    std::string command, outcome, numbers;
    std::getline(fields, command, '\t');
    std::getline(fields, outcome, '\t');
    std::getline(fields, numbers, '\t');
    const std::string row = RowOf(text, command);
    EXPECT_THAT(row, HasSubstr("  " + outcome + " ")) << "from the JSON: " << fact;
    EXPECT_THAT(row, HasSubstr(numbers)) << "from the JSON: " << fact;
  }

  // And the CSV holds the commands table: the start-up, five keys and the exit steps.
  const std::vector<std::string> csv = LinesOf(RunProgram(dir_, {"--log", "--format=csv"}, Logs()).out);
  EXPECT_EQ(csv.size(), 1u + 7u) << text;
}

TEST_F(ServiceRecord, AHistoryOfThreeSessionsMarksASlowedTurnAsDrift) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> visits = {
      {"T-1", {}}, {"T-2", {}}, {"T-3", {"--turn-ms", "1500"}}};
  for (const auto& [ticket, options] : visits) {
    Visit visit(Logs(), options, ticket);
    ASSERT_TRUE(visit.Begin("Max Muster"));
    // The log folder holds the earlier sessions too: wait on this one's file.
    ASSERT_NO_FATAL_FAILURE(visit.RunTest("N", 5, "x"));
    ASSERT_NO_FATAL_FAILURE(visit.Quit());
  }
  const Finished history = RunProgram(dir_, {"--history", "4711"}, Logs());
  ASSERT_EQ(history.status, 0) << history.err;
  const std::vector<std::string> lines = LinesOf(history.out);
  ASSERT_GE(lines.size(), 5u) << history.out;
  EXPECT_EQ(lines[0], "History of the device with serial number 4711: 3 sessions, oldest first");
  EXPECT_THAT(lines[2], testing::ContainsRegex("T-1 .* [0-9]+\\.[0-9]{3} s +- +-$"));
  EXPECT_THAT(lines[3], testing::Not(HasSubstr("DRIFT")));
  EXPECT_THAT(lines[4], testing::ContainsRegex("T-3 .* [0-9]+\\.[0-9]{3} s \\+[0-9]+% DRIFT"));
  const Finished devices = RunProgram(dir_, {"--history"}, Logs());
  EXPECT_THAT(LinesOf(devices.out), testing::Contains(testing::ContainsRegex("^    4711         3  [0-9-]{10}  Max Muster +T-3 +Lab 3$")));
  EXPECT_THAT(RunProgram(dir_, {"--history=4711", "--format", "json"}, Logs()).out,
              testing::ContainsRegex("\"ticket\":\"T-3\".*\"drift\":\\{\"turn\":true"));
}

TEST_F(ServiceRecord, VerifyPassesTheRealLogAndNamesTheLineOfAChangedByte) {
  Visit visit(Logs(), {}, "T-7");
  ASSERT_TRUE(visit.Begin("Tess"));
  ASSERT_NO_FATAL_FAILURE(visit.Key("n"));
  ASSERT_NO_FATAL_FAILURE(visit.Quit());
  const std::string log = visit.LogFile();
  const Finished intact = RunProgram(dir_, {"--verify"}, Logs());
  EXPECT_EQ(intact.status, 0) << intact.out << intact.err;
  EXPECT_THAT(intact.out, HasSubstr(log + ": intact: "));
  EXPECT_THAT(intact.out, testing::ContainsRegex("Hash of line [0-9]+, the last: [0-9a-f]{64}"));

  // One byte of one reply changed in a copy.
  std::vector<std::string> lines = LinesOf(e2e::ReadFile(log));
  std::size_t changed = 0;
  for (std::size_t i = lines.size() / 2; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find("\"reply\":\"");
    if (at == std::string::npos || lines[i][at + 9] == '"') continue;
    char& c = lines[i][at + 9];
    c = c == '1' ? '0' : '1';
    changed = i + 1;
    break;
  }
  ASSERT_GT(changed, 0u);
  const std::string copy = dir_.File("altered.jsonl");
  {
    std::ofstream out(copy);
    for (const std::string& line : lines) out << line << '\n';
  }
  const Finished altered = RunProgram(dir_, {"--verify", copy}, Logs());
  EXPECT_EQ(altered.status, 1);
  EXPECT_EQ(altered.out, copy + ": ALTERED after it was written: line " + std::to_string(changed) + " was changed\n");
  // The report says so too.
  EXPECT_THAT(RunProgram(dir_, {"--log", copy}, Logs()).out,
              HasSubstr("  Log            ALTERED after it was written: line " + std::to_string(changed) + " was changed\n"));
}

TEST_F(ServiceRecord, FilesThatAreNoLogsAreRefusedAtOnce) {
  mkdir(Logs().c_str(), 0700);
  const std::string fifo = dir_.File("fifo.jsonl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir_.File("readme.md")) << "# carousel-service\n\nA text.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--log", fifo}, 1, "carousel-service: cannot read " + fifo + ": it is a FIFO, not a regular file\n"},
      {{"--log", "/dev/zero"}, 1, "carousel-service: cannot read /dev/zero: it is a device, not a regular file\n"},
      {{"--verify", "/dev/zero"}, 1, "carousel-service: cannot read /dev/zero: it is a device, not a regular file\n"},
      {{"--log", dir_.Path()}, 1, "carousel-service: cannot read " + dir_.Path() + ": it is a folder, not a log file\n"},
      {{"--log", dir_.File("readme.md")}, 1,
       "carousel-service: " + dir_.File("readme.md") + " is not a service log (its first line is no log's start)\n"},
      {{"--log", "/etc/passwd"}, 1, "carousel-service: /etc/passwd is not a service log (its first line is no log's start)\n"},
      {{"--log", ""}, 2, "carousel-service: --log needs a value, and \"\" names nothing\n"},
      {{"--log="}, 2, "carousel-service: --log needs a value, and \"\" names nothing\n"},
      {{"--history", "x1"}, 2, "carousel-service: --history takes a serial number from 0 to 65535, not \"x1\"\n"},
      {{"--format", "json"}, 2, "carousel-service: --format goes with --log or --history\n"},
      {{"--log", "--format", "xml"}, 2, "carousel-service: --format takes text, json or csv, not \"xml\"\n"},
  };
  for (const Case& c : cases) {
    const Finished run = RunProgram(dir_, c.args, Logs());
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ServiceRecord, TheNewestLogIsTheUsersOwnAndTheFolderMustBePrivate) {
  Visit visit(Logs(), {}, "T-8");
  ASSERT_TRUE(visit.Begin("Tess"));
  ASSERT_NO_FATAL_FAILURE(visit.Quit());
  const std::string log = visit.LogFile();
  // Planted under newer names: a FIFO and a link to /dev/zero.
  ASSERT_EQ(mkfifo((Logs() + "/2099-01-01T00-00-00-COM1.jsonl").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (Logs() + "/2099-01-01T00-00-01-COM1.jsonl").c_str()), 0);
  const Finished report = RunProgram(dir_, {"--log"}, Logs());
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_THAT(report.out, HasSubstr("  Log            " + log + "\n"));

  ASSERT_EQ(chmod(Logs().c_str(), 0777), 0);
  for (const char* option : {"--log", "--history", "--verify"}) {
    const Finished refused = RunProgram(dir_, {option}, Logs());
    EXPECT_EQ(refused.status, 1) << option;
    EXPECT_EQ(refused.err, "carousel-service: will not read logs from the folder " + Logs() +
                               ": others may write to it (mode 0777)\n");
  }
  ASSERT_EQ(chmod(Logs().c_str(), 0700), 0);
}

TEST_F(ServiceRecord, ControlSequencesInALogNeverReachTheTerminal) {
  mkdir(Logs().c_str(), 0700);
  const std::string hostile = Logs() + "/2026-12-12T10-00-00-COM1.jsonl";
  std::ofstream(hostile)
      << "{\"t\":0.000,\"event\":\"start\",\"detail\":\"x\",\"version\":\"0.4.0\",\"time\":\"2026-12-12T10:00:00+00:00\"}\n"
         "{\"t\":1.000,\"event\":\"operator\",\"detail\":\"Eve\\u001b]2;owned\\u0007\\u001b[2J\\u001b[8m\\u009b31m\"}\n"
         "{\"t\":2.000,\"event\":\"key\",\"detail\":\"x\",\"key\":\"\\u001b[8m\",\"command\":\"\\u001b[2J\"}\n"
         "{\"t\":3.000,\"event\":\"end\",\"detail\":\"Esc\",\"reason\":\"Esc\\u0007\",\"status\":0}\n"
         "{\"t\":4.000,\"event\":\"requests\",\"detail\":\"x\",\"minute\":0,\"count\":1e300}\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--log"}, {"--log", "--format", "json"}, {"--log", "--format", "csv"}, {"--verify"}, {"--history"}}) {
    const Finished run = RunProgram(dir_, args, Logs());
    EXPECT_TRUE(servicelog::IsTerminalSafe(run.out)) << args.back() << ": " << run.out;
    EXPECT_TRUE(servicelog::IsTerminalSafe(run.err)) << run.err;
  }
  const Finished report = RunProgram(dir_, {"--log"}, Logs());
  EXPECT_EQ(report.status, 0);
  EXPECT_THAT(report.out, HasSubstr("  Operator       Eve\\x1b]2;owned\\x07\\x1b[2J\\x1b[8m\\u009b31m\n"));
  EXPECT_THAT(report.out, HasSubstr("  Unreadable     1 line, left out\n"));
}

}  // namespace

namespace {

/// The process whose command line holds `mark`; 0 while there is none.
pid_t ProcessWith(const std::string& mark) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string line = e2e::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(mark) != std::string::npos && e2e::ReadFile("/proc/" + std::to_string(pid) + "/comm").rfind("carousel", 0) == 0) {
      found = pid;
    }
  }
  closedir(proc);
  return found;
}

TEST_F(ServiceRecord, AFullDiskEndsTheLogWithLogFullAndTheReportSaysSo) {
  // A real full disk: a small tmpfs, in a mount namespace of the session's own.
  if (std::system("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=8k tmpfs /mnt' 2>/dev/null") != 0) {
    GTEST_SKIP() << "this system lets no one mount a tmpfs in a namespace of their own";
  }
  ScratchDir sessionDir;
  Simulator sim(sessionDir, {"--serial", "4711", "--lift-speed", "20000"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string disk = dir_.File("disk"), out = dir_.File("out"), mark = "T-full-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  // 80 KiB: the start-up fits, the turn test's lines do not.
  Terminal terminal(sessionDir, "unshare --user --map-root-user --mount sh -c \"mount -t tmpfs -o size=80k tmpfs '" + disk +
                                    "' && CAROUSEL_LOG_DIR='" + disk + "/logs' " + e2e::ServiceCommand(sim.Link()) +
                                    " --ticket " + mark + "; s=\\$?; cp '" + disk + "'/logs/*.jsonl '" + out +
                                    "'/; exit \\$s\"");
  ASSERT_TRUE(e2e::LogIn(terminal, "1", "Tess"));
  ASSERT_TRUE(terminal.WaitForText(kMenuPrompt, kStartUp)) << terminal.ScreenText();
  const pid_t pid = ProcessWith("--ticket " + mark);
  ASSERT_GT(pid, 0);
  // The log as the program sees it, inside its namespace.
  const std::string logs = "/proc/" + std::to_string(pid) + "/root" + disk + "/logs";
  ASSERT_TRUE(e2e::TypeMenuKey(terminal, pid, "N"));
  ASSERT_TRUE(WaitUntil([&] { return e2e::ReadFile(e2e::OnlyLogFile(logs)).find("\"log full\"") != std::string::npos; }, 60s))
      << terminal.ScreenText();
  terminal.SendText("x");
  ASSERT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid); })) << terminal.ScreenText();
  terminal.SendKeys({"Escape"});
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.ScreenText();
  EXPECT_EQ(terminal.ExitStatus(), 0);
  EXPECT_THAT(terminal.Output(), HasSubstr("carousel-service: no service log: cannot write the service log " + disk + "/logs/"));
  EXPECT_THAT(terminal.Output(), HasSubstr(": No space left on device"));

  const std::string copy = e2e::OnlyLogFile(out);
  ASSERT_NE(copy, "");
  const std::string text = e2e::ReadFile(copy);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "every line whole";
  const std::vector<servicelog::JsonObject> lines = e2e::LogLines(copy);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(e2e::Text(lines[lines.size() - 2], "event"), "log full");
  EXPECT_EQ(e2e::Text(lines.back(), "event"), "end");
  EXPECT_EQ(e2e::Text(lines.back(), "reason"), "Esc");

  const Finished verify = RunProgram(dir_, {"--verify", copy}, Logs());
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_THAT(verify.out, HasSubstr(": intact, but incomplete: it could not be written to the end "
                                    "(the log could not be written further: No space left on device)"));
  const Finished report = RunProgram(dir_, {"--log", copy}, Logs());
  EXPECT_EQ(report.status, 0);
  EXPECT_THAT(report.out, HasSubstr("  Reason         Esc at the menu\n"));
  EXPECT_THAT(report.out, HasSubstr("incomplete"));
  EXPECT_THAT(report.out, testing::Not(HasSubstr("the program was stopped")));
}

}  // namespace
