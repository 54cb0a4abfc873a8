// The service record of real sessions: the report checked against the
// simulator's trace, its JSON against its text, a visit followed by checks,
// a device's history over four visits with a slowed turn, the check of a real
// log and of copies cut short, converted and altered, names typed under
// another locale, the folders logs are read from and written to, and what
// --log does with files that are no logs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "servicelog/chain.h"
#include "servicelog/safe_text.h"
#include "servicelog/service_log.h"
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

using e2e::Finished;

/// Runs the program with `args`, its logs in `logFolder`, and the ports'
/// devices of `ports` ({"CAROUSEL_COM1", "/tmp/..."}).
Finished RunProgram(const ScratchDir& dir, std::vector<std::string> args, const std::string& logFolder,
                    const std::vector<std::pair<std::string, std::string>>& ports = {}) {
  std::vector<std::string> command = {"/usr/bin/env", "CAROUSEL_LOG_DIR=" + logFolder};
  for (const auto& [name, device] : ports) command.push_back(name + "=" + device);
  command.push_back(e2e::ServiceBinary());
  command.insert(command.end(), args.begin(), args.end());
  return e2e::RunToEnd(dir, command);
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
  /// `environment` goes before the program's command ("LC_ALL=C").
  Visit(const std::string& logFolder, std::vector<std::string> simOptions, const std::string& ticket,
        const std::string& environment = "") {
    simOptions.insert(simOptions.begin(), {"--serial", "4711", "--lift-speed", "20000"});
    sim_ = std::make_unique<Simulator>(dir_, simOptions);
    logFolder_ = logFolder;
    before_ = LogNames();
    terminal_ = std::make_unique<Terminal>(dir_, environment + " CAROUSEL_LOG_DIR='" + logFolder + "' " +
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

/// The status of a check that reached the controller: 0, or 5 where a loaded
/// machine missed every reply to one word's readings. Either way its log is
/// written, which is what the tests of the record need.
testing::Matcher<int> ACheckThatReachedTheController() { return testing::AnyOf(0, 5); }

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

  // Every request is counted once, in its command's row or at the menu: each
  // of the log's requests, which the simulator saw once for each attempt (a
  // loaded machine may miss a reply within its 55 ms read and ask again).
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
  const std::string logLine = LinesOf(text)[1];
  ASSERT_EQ(logLine.rfind("  Log            ", 0), 0u) << text;
  const std::vector<servicelog::JsonObject> logged = e2e::LogLines(logLine.substr(17));
  long transactions = 0;
  for (const servicelog::JsonObject& line : logged) {
    transactions += line.count("request") != 0 && line.count("event") == 0;
  }
  EXPECT_EQ(counted, transactions) << text;
  // On a pseudo-terminal an unanswered attempt may also be purged before the
  // simulator read it: the runs of requests agree, whatever their lengths.
  EXPECT_EQ(e2e::RunsOf(e2e::FramesOf(logged)), e2e::RunsOf(trace)) << text;
  EXPECT_GE(static_cast<long>(trace.size()), counted) << text;

  // The lift move went to the target the simulator was sent.
  std::string target;
  for (const std::string& r : trace) {
    if (r.rfind("WR DM6 ", 0) == 0) target = r.substr(7);
  }
  ASSERT_NE(target, "");
  EXPECT_THAT(RowOf(text, "Higher x-Fer.Position"), testing::ContainsRegex("done .* lift to " + target + ", ready after [0-9.]+ s$"));

  // A cycle begins with each turn out, as the log numbers them; each is
  // timed up to the next.
  const long turnOuts = CountOf(testRequests, kTurnOut);
  ASSERT_GE(turnOuts, 4);
  EXPECT_THAT(RowOf(text, "Turn Test"), testing::ContainsRegex("stopped by a key .* " + std::to_string(turnOuts) + " cycles$"));
  EXPECT_THAT(text, testing::ContainsRegex("  Turn Test +" + std::to_string(turnOuts) + " +" +
                                           std::to_string(turnOuts - 1) + "  .* by a key\n"));
  EXPECT_THAT(RowOf(text, "Reset"), testing::ContainsRegex("  R +Reset +declined "));
  EXPECT_THAT(RowOf(text, "Shovel Test"), testing::ContainsRegex("stopped by Esc "));
  EXPECT_THAT(RowOf(text, "Quit"), testing::ContainsRegex("  Esc +Quit +ends the session$"));

  // The end: the lift as last read, the turn and shovel as last shown.
  EXPECT_THAT(text, HasSubstr("  Lift           " + std::to_string(std::stol(visit.sim_->LastReply("RD DM6"))) + "\n"));
  EXPECT_THAT(text, HasSubstr("  Reason         Esc at the menu\n  Exit status    0\n  Line losses    none\n"));
  EXPECT_THAT(text, ::testing::ContainsRegex(e2e::FaultsOfALoadedMachine()));
  EXPECT_THAT(LinesOf(text)[2], testing::StartsWith("  Log state      intact: "));

  // The JSON holds the same facts as the text.
  const std::string json = RunProgram(dir_, {"--log", "--format", "json"}, Logs()).out;
  std::ofstream(dir_.File("report.json")) << json;
  FILE* pipe = popen(("python3 -c 'import json,sys\n"
                      "d=json.load(open(sys.argv[1]))\n"
                      "v=d[\"run\"]\n"
                      "print(\"  Operator       \"+v[\"operator\"])\n"
                      "print(\"  Device         serial number %d\" % v[\"serialNumber\"])\n"
                      "print(\"  Start-up       %.3f s, from opening the port to the menu\" % v[\"startUpSeconds\"])\n"
                      "for c in d[\"commands\"]:\n"
                      "  if c[\"seconds\"] is not None: print(\"ROW\\t%s\\t%s\\t%8s  %8d  %6d\" % (c[\"command\"], c[\"outcome\"], \"%.3f s\" % c[\"seconds\"], c[\"requests\"], c[\"faults\"]))\n"
                      "for c in d[\"testCycles\"]: print(\"  %-11s  %6d  %5d  %8.3f  %7.3f  %7.3f  %7.3f  by %s\" % (c[\"testInWords\"], c[\"cycles\"], c[\"timedCycles\"], c[\"shortestSeconds\"], c[\"medianSeconds\"], c[\"meanSeconds\"], c[\"longestSeconds\"], {\"key\": \"a key\", \"Esc\": \"Esc\"}[c[\"stoppedBy\"]]))\n"
                      "e=d[\"end\"]\n"
                      "print(\"  Lift           %d\" % e[\"lift\"])\n"
                      "print(\"  Turn           %d\" % e[\"turn\"])\n"
                      "print(\"  Shovel         \"+e[\"shovel\"])\n"
                      "print(\"  Exit status    %d\" % e[\"exitStatus\"])\n"
                      "print(\"  Faults         \"+d[\"summary\"][\"text\"])\n"
                      "print(\"  Log state      \"+d[\"log\"][\"text\"])\n' " +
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

/// Whether every document is one JSON value whose keys are all lower camel
/// case, opening with its format's name and version; "" when so, else why not.
std::string JsonVocabularyFault(const ScratchDir& dir, const std::vector<std::string>& documents) {
  std::string files;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string file = dir.File("document-" + std::to_string(i) + ".json");
    std::ofstream(file) << documents[i];
    files += " " + file;
  }
  FILE* pipe = popen(("python3 -c 'import json,re,sys\n"
                      "def keys(v):\n"
                      "  if isinstance(v, dict):\n"
                      "    for k, w in v.items(): yield k; yield from keys(w)\n"
                      "  elif isinstance(v, list):\n"
                      "    for w in v: yield from keys(w)\n"
                      "for f in sys.argv[1:]:\n"
                      "  d = json.load(open(f))\n"
                      "  first = list(d)[:3]\n"
                      "  if first != [\"format\", \"formatVersion\", \"programVersion\"]: print(f, \"opens with\", first)\n"
                      "  for k in keys(d):\n"
                      "    if not re.fullmatch(\"[a-z][a-zA-Z0-9]*\", k): print(f, \"key\", k)\n' " + files + " 2>&1")
                         .c_str(),
                     "r");
  if (pipe == nullptr) return "no python3";
  std::string said;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
  const int status = pclose(pipe);
  return status == 0 ? said : "python3 failed: " + said;
}

TEST_F(ServiceRecord, AVisitFollowedByTwoChecksStaysTheVisitAndTheChecksShowApart) {
  Visit visit(Logs(), {}, "T-1001");
  ASSERT_TRUE(visit.Begin("Max Muster"));
  ASSERT_NO_FATAL_FAILURE(visit.RunTest("N", 3, "x"));
  ASSERT_NO_FATAL_FAILURE(visit.Quit());
  const std::string visitLog = visit.LogFile();
  // Then a monitoring job's checks: COM1 on the carousel, COM2 on nothing.
  const Finished answered =
      RunProgram(dir_, {"--check", "1", "--format", "json"}, Logs(), {{"CAROUSEL_COM1", visit.sim_->Link()}});
  EXPECT_EQ(answered.status, 0) << answered.err;
  const Finished failed =
      RunProgram(dir_, {"--check", "2", "--format", "json"}, Logs(), {{"CAROUSEL_COM2", dir_.File("no-device")}});
  EXPECT_EQ(failed.status, 3) << failed.err;
  std::vector<std::string> names = visit.LogNames();
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_THAT(names[1], testing::EndsWith("-COM1-check.jsonl"));
  EXPECT_THAT(names[2], testing::EndsWith("-COM2-check.jsonl"));

  // The newest visit is still the visit.
  const Finished report = RunProgram(dir_, {"--log"}, Logs());
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_THAT(report.out, testing::StartsWith("Service report of a visit\n  Log            " + visitLog + "\n"));
  EXPECT_THAT(report.out, HasSubstr("  Safety notice  accepted\n"));
  EXPECT_THAT(report.out, HasSubstr("  Operator       Max Muster\n"));
  const Finished verify = RunProgram(dir_, {"--verify"}, Logs());
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_THAT(verify.out, testing::StartsWith(visitLog + ": intact: "));

  // The history lists the visit, and the checks apart.
  const Finished device = RunProgram(dir_, {"--history", "4711"}, Logs());
  EXPECT_EQ(device.status, 0) << device.err;
  EXPECT_THAT(LinesOf(device.out)[0], "History of the device with serial number 4711: 1 visit, oldest first");
  EXPECT_THAT(device.out, testing::ContainsRegex("\nChecks of this device: 1, [^\n]*\n[^\n]*\n  [0-9: -]{16}  [0-9: -]{16}  "
                                                 "     1  answered          COM1 " + visit.sim_->Link() + "\n"));
  const Finished devices = RunProgram(dir_, {"--history"}, Logs());
  EXPECT_THAT(devices.out, testing::ContainsRegex("\n    4711       1  [0-9-]{10}  Max Muster +T-1001 +Lab 3 +1\n"));
  EXPECT_THAT(devices.out, testing::ContainsRegex("\n  COM2 " + dir_.File("no-device") + " +1  [0-9: -]{16}  line not "
                                                  "opened +-\n"));

  // One vocabulary: every document opens with its format and uses one key style.
  EXPECT_EQ(JsonVocabularyFault(dir_, {answered.out, failed.out, RunProgram(dir_, {"--log", "--format=json"}, Logs()).out,
                                       RunProgram(dir_, {"--log", Logs() + "/" + names[2], "--format=json"}, Logs()).out,
                                       RunProgram(dir_, {"--history", "4711", "--format=json"}, Logs()).out,
                                       RunProgram(dir_, {"--history", "--format=json"}, Logs()).out}),
            "");
}

TEST_F(ServiceRecord, AHistoryOfFourVisitsMarksTheSlowedTurnThoughTheFirstFoundTheShovelOut) {
  // The first visit finds the shovel left out: its turn test pulls the shovel
  // in and puts it out again at every step. The second has the turn slowed.
  struct Plan {
    std::string ticket;
    std::vector<std::string> simOptions;
    bool shovelOut;
  };
  for (const Plan& plan : std::vector<Plan>{
           {"T-1", {}, true}, {"T-2", {"--turn-ms", "1500"}, false}, {"T-3", {}, false}, {"T-4", {}, false}}) {
    Visit visit(Logs(), plan.simOptions, plan.ticket);
    ASSERT_TRUE(visit.Begin("Max Muster"));
    if (plan.shovelOut) {
      ASSERT_NO_FATAL_FAILURE(visit.Key("s"));
    }
    // The log folder holds the earlier sessions too: wait on this one's file.
    ASSERT_NO_FATAL_FAILURE(visit.RunTest("N", 5, "x"));
    ASSERT_NO_FATAL_FAILURE(visit.Quit());
  }
  const Finished history = RunProgram(dir_, {"--history", "4711"}, Logs());
  ASSERT_EQ(history.status, 0) << history.err;
  const std::vector<std::string> lines = LinesOf(history.out);
  ASSERT_GE(lines.size(), 10u) << history.out;
  EXPECT_EQ(lines[0], "History of the device with serial number 4711: 4 visits, oldest first");
  EXPECT_THAT(lines[2], testing::ContainsRegex("T-1 .* [0-9]+\\.[0-9]{3} s \\* +- +-$")) << history.out;
  EXPECT_THAT(lines[3], testing::ContainsRegex("T-2 .* [0-9]+\\.[0-9]{3} s \\+[0-9]+% DRIFT  -")) << history.out;
  EXPECT_THAT(lines[4], testing::Not(HasSubstr("DRIFT"))) << history.out;
  EXPECT_THAT(lines[5], testing::Not(HasSubstr("DRIFT"))) << history.out;
  EXPECT_THAT(lines[8], testing::ContainsRegex("^    turn [0-9]+\\.[0-9]{3} s, of [0-9-]{10} T-2, [0-9-]{10} T-3, "
                                               "[0-9-]{10} T-4$"))
      << history.out;
  EXPECT_THAT(history.out, HasSubstr("  * left out, not compared: the shovel was out: each step also pulled it in and "
                                     "put it out again.\n"));
  EXPECT_THAT(RunProgram(dir_, {"--history=4711", "--format", "json"}, Logs()).out,
              testing::ContainsRegex("\"ticket\":\"T-2\".*\"drift\":\"slower\""));
}

TEST_F(ServiceRecord, VerifySaysWhatALogIsWithAStatusForEach) {
  Visit visit(Logs(), {}, "T-7");
  ASSERT_TRUE(visit.Begin("Tess"));
  // While the session runs its log is being written, not cut short.
  const Finished running = RunProgram(dir_, {"--verify", visit.LogFile()}, Logs());
  EXPECT_EQ(running.status, 3) << running.out << running.err;
  EXPECT_THAT(running.out, HasSubstr(": STILL BEING WRITTEN: its session is running; intact up to line "));
  ASSERT_NO_FATAL_FAILURE(visit.Key("n"));
  ASSERT_NO_FATAL_FAILURE(visit.Quit());
  const std::string log = visit.LogFile();
  const Finished intact = RunProgram(dir_, {"--verify"}, Logs());
  EXPECT_EQ(intact.status, 0) << intact.out << intact.err;
  EXPECT_THAT(intact.out, testing::ContainsRegex("^" + log + ": intact: [0-9]+ lines chained from the start to the seal "
                                                 "after the session's end\n  Signature: holds: signed by this "
                                                 "installation's key [0-9a-f]{64}\n  Hash of line [0-9]+, the last: "
                                                 "[0-9a-f]{64}\n"));
  const std::string hash = intact.out.substr(intact.out.find(", the last: ") + 12, 64);

  const std::vector<std::string> lines = LinesOf(e2e::ReadFile(log));
  const auto write = [&](const std::string& name, const std::vector<std::string>& copy, const std::string& ending) {
    std::ofstream out(dir_.File(name));
    for (const std::string& line : copy) out << line << ending;
    return dir_.File(name);
  };
  // One byte of one reply changed.
  std::vector<std::string> altered = lines;
  std::size_t changed = 0;
  for (std::size_t i = altered.size() / 2; i < altered.size(); ++i) {
    const std::size_t at = altered[i].find("\"reply\":\"");
    if (at == std::string::npos || altered[i][at + 9] == '"') continue;
    char& c = altered[i][at + 9];
    c = c == '1' ? '0' : '1';
    changed = i + 1;
    break;
  }
  ASSERT_GT(changed, 0u);
  // The end's status changed: the seal after it shows it.
  std::vector<std::string> end = lines;
  end[end.size() - 2].replace(end[end.size() - 2].find("\"status\":0"), 10, "\"status\":3");
  const struct {
    std::string file;
    int status;
    std::string said;
  } cases[] = {
      {write("cut.jsonl", {lines.begin(), lines.begin() + 40}, "\n"), 3,
       "CUT SHORT: intact up to line 40, where it stops without the session's end: the program was stopped, or the "
       "file was cut\n  Hash of line 40, the last intact one: "},
      {write("first.jsonl", {lines.front()}, "\n"), 3, "CUT SHORT: intact up to line 1, where it stops "},
      {write("converted.jsonl", lines, "\r\n"), 0,
       "intact, line endings converted: " + std::to_string(lines.size()) +
           " lines chained from the start to the seal after the session's end\n  Signature: holds: signed by this "
           "installation's key "},
      {write("altered.jsonl", altered, "\n"), 1,
       "ALTERED after it was written: line " + std::to_string(changed) + " was changed\n"},
      {write("end.jsonl", end, "\n"), 1,
       "ALTERED after it was written: line " + std::to_string(lines.size() - 1) + " was changed\n"},
  };
  for (const auto& c : cases) {
    const Finished run = RunProgram(dir_, {"--verify", c.file}, Logs());
    EXPECT_EQ(run.status, c.status) << c.file << ": " << run.out << run.err;
    EXPECT_THAT(run.out, testing::StartsWith(c.file + ": " + c.said)) << run.out;
  }
  EXPECT_THAT(RunProgram(dir_, {"--verify", dir_.File("converted.jsonl")}, Logs()).out,
              HasSubstr("\n  Hash of line " + std::to_string(lines.size()) + ", the last: " + hash + "\n"));
  const Finished missing = RunProgram(dir_, {"--verify", dir_.File("missing.jsonl")}, Logs());
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("cannot read " + dir_.File("missing.jsonl")));
  // The report says it first, and its status is --verify's.
  const Finished report = RunProgram(dir_, {"--log", dir_.File("altered.jsonl")}, Logs());
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(LinesOf(report.out)[2], "  Log state      ALTERED after it was written: line " + std::to_string(changed) +
                                        " was changed; what follows is the log as it is now, not as it was written");
}

/// The program with `args` in an installation of its own: its log folder
/// and its configuration folder, where its signing key is.
Finished RunInstallation(const ScratchDir& dir, const std::string& installation, std::vector<std::string> args,
                         const std::vector<std::string>& environment = {}) {
  std::vector<std::string> command = {"/usr/bin/env", "CAROUSEL_LOG_DIR=" + dir.File(installation + "/logs"),
                                      "XDG_CONFIG_HOME=" + dir.File(installation + "/config")};
  command.insert(command.end(), environment.begin(), environment.end());
  command.push_back(e2e::ServiceBinary());
  command.insert(command.end(), args.begin(), args.end());
  return e2e::RunToEnd(dir, command);
}

/// The log names in a folder, oldest first, as the program orders them.
std::vector<std::string> SortedLogs(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  names = servicelog::LogNamesNewestFirst(names);
  std::reverse(names.begin(), names.end());
  return names;
}

TEST_F(ServiceRecord, SignedLogsShowAnEditChainedAnewAndTheirSequenceALogSwappedOrDeleted) {
  Simulator sim(dir_, {"--serial", "4711"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::vector<std::string> com1 = {"CAROUSEL_COM1=" + sim.Link()};
  // Four checks of the lab's installation, and one of another.
  for (int i = 0; i < 4; ++i) {
    ASSERT_THAT(RunInstallation(dir_, "lab", {"--check", "1"}, com1).status, ACheckThatReachedTheController());
  }
  ASSERT_THAT(RunInstallation(dir_, "other", {"--check", "1"}, com1).status, ACheckThatReachedTheController());
  const std::string logs = dir_.File("lab/logs");
  const std::vector<std::string> names = SortedLogs(logs);
  ASSERT_EQ(names.size(), 4u);
  const Finished key = RunInstallation(dir_, "lab", {"--public-key"});
  ASSERT_EQ(key.status, 0) << key.err;
  const std::string fingerprint = key.out.substr(key.out.find("Fingerprint ") + 12, 64);
  std::ofstream(dir_.File("lab.pem")) << key.out;

  // As written: each log signed, and each naming the one before it.
  Finished run = RunInstallation(dir_, "lab", {"--verify", logs});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, testing::ContainsRegex("Logs in " + logs + ", oldest first: 4\n  " + names[0] + " +intact, signed\n"));
  EXPECT_THAT(run.out, HasSubstr("\nThe sequence: 4 logs, each naming the one before it\n"));
  EXPECT_THAT(run.out, HasSubstr("  Signatures checked with this installation's key " + fingerprint + "\n"));
  // Elsewhere, with the lab's public key: the same; with the other's own key, signed by another.
  run = RunInstallation(dir_, "other", {"--verify", logs + "/" + names[1], "--key", dir_.File("lab.pem")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\n  Signature: holds: signed by the key given " + fingerprint + "\n"));
  run = RunInstallation(dir_, "other", {"--verify", logs + "/" + names[1]});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr(": SIGNED BY ANOTHER KEY: key " + fingerprint + ", not this installation's key "));

  // An edit chained anew: its own chain holds, its signature does not, and
  // the log after it recorded another end.
  const auto copyOf = [&](const std::string& name) {
    std::filesystem::remove_all(dir_.File(name));
    std::filesystem::copy(logs, dir_.File(name));
    return dir_.File(name);
  };
  const std::string edited = copyOf("edited");
  {
    std::vector<std::string> lines = LinesOf(e2e::ReadFile(edited + "/" + names[1]));
    const std::size_t at = lines[5].find("\"reply\":\"");
    ASSERT_NE(at, std::string::npos) << lines[5];
    lines[5].insert(at + 9, "E");
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::size_t prev = lines[i].find("\"prev\":\"") + 8;
      lines[i].replace(prev, 64, servicelog::HexOf(servicelog::Sha256::Of(lines[i - 1])));
    }
    std::ofstream out(edited + "/" + names[1], std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
  }
  run = RunInstallation(dir_, "lab", {"--verify", edited + "/" + names[1]});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr(": ALTERED after it was signed: the signature does not hold with this installation's "
                                 "key " + fingerprint + ", which it names"));
  run = RunInstallation(dir_, "lab", {"--verify", edited});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.out, testing::ContainsRegex("\n  " + names[1] + " +ALTERED: the signature does not hold\n"));
  EXPECT_THAT(run.out, HasSubstr("\nThe sequence: 4 logs: 1 fault in their sequence\n  " + names[1] +
                                 " was changed after " + names[2] + " began: its line "));

  // Another genuine log of the same key, put in place of the second: alone it holds.
  const std::string swapped = copyOf("swapped");
  std::filesystem::copy_file(logs + "/" + names[3], swapped + "/" + names[1], std::filesystem::copy_options::overwrite_existing);
  run = RunInstallation(dir_, "lab", {"--verify", swapped + "/" + names[1]});
  EXPECT_EQ(run.status, 0) << run.out;
  run = RunInstallation(dir_, "lab", {"--verify", swapped});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("\nThe sequence: 4 logs: 2 faults in their sequence\n  " + names[1] +
                                 " stands where the log before " + names[2] + " (" + names[1] +
                                 ") was: it is another log, put in its place\n  " + names[1] + " is a copy of " +
                                 names[3] + " (the same first line)\n"));

  // A log deleted between two others.
  const std::string deleted = copyOf("deleted");
  std::filesystem::remove(deleted + "/" + names[2]);
  run = RunInstallation(dir_, "lab", {"--verify", deleted});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("\nThe sequence: 3 logs: 1 fault in their sequence\n  the log before " + names[3] +
                                 " is missing: " + names[2] + " is not in the folder (deleted, or moved away)\n"));
  // The history says so too.
  run = RunInstallation(dir_, "lab", {"--history", "4711"}, {"CAROUSEL_LOG_DIR=" + deleted});
  EXPECT_THAT(run.out, HasSubstr("\nThe folder's logs: 3 logs: 1 fault in their sequence\n  the log before " + names[3] +
                                 " is missing: "));
}

TEST_F(ServiceRecord, AKeyFileThatIsNoKeyLeavesTheLogsUnsignedAndIsNeverReplaced) {
  Simulator sim(dir_, {"--serial", "4711"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string key = dir_.File("lab/config/carousel-service/signing-key.pem");
  std::filesystem::create_directories(dir_.File("lab/config/carousel-service"));
  std::ofstream(key) << "not a key\n";
  chmod(key.c_str(), 0600);
  const Finished check = RunInstallation(dir_, "lab", {"--check", "1"}, {"CAROUSEL_COM1=" + sim.Link()});
  EXPECT_THAT(check.status, ACheckThatReachedTheController()) << check.err;
  EXPECT_THAT(check.err, HasSubstr("carousel-service: the service log " + dir_.File("lab/logs/")));
  EXPECT_THAT(check.err, HasSubstr(" is not signed: the signing key " + key + " is refused and left as it is: it holds "
                                   "no PEM block"));
  EXPECT_EQ(e2e::ReadFile(key), "not a key\n");
  const Finished verify = RunInstallation(dir_, "lab", {"--verify", dir_.File("lab/logs")});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_THAT(verify.out, HasSubstr("  intact, unsigned\n"));
  EXPECT_THAT(verify.out, HasSubstr("  No key to check signatures with: the signing key " + key + " is refused"));
  const Finished publicKey = RunInstallation(dir_, "lab", {"--public-key"});
  EXPECT_EQ(publicKey.status, 2);
  EXPECT_THAT(publicKey.err, HasSubstr("is refused and left as it is"));
  EXPECT_EQ(e2e::ReadFile(key), "not a key\n");
}

TEST_F(ServiceRecord, ANameTypedUnderAnotherLocaleIsKeptAsTyped) {
  // The terminal speaks UTF-8; the program's locale does not.
  Visit visit(Logs(), {}, "T-9", "LC_ALL=C");
  ASSERT_TRUE(visit.Begin("J\xc3\xbcrgen M\xc3\xbcller"));
  ASSERT_NO_FATAL_FAILURE(visit.Quit());
  EXPECT_THAT(Events(visit.LogLines(), "operator"), testing::ElementsAre("J\xc3\xbcrgen M\xc3\xbcller"));
  EXPECT_THAT(RunProgram(dir_, {"--log"}, Logs()).out, HasSubstr("  Operator       J\xc3\xbcrgen M\xc3\xbcller\n"));
}

TEST_F(ServiceRecord, FilesThatAreNoLogsAreRefusedAtOnce) {
  mkdir(Logs().c_str(), 0700);
  const std::string fifo = dir_.File("fifo.jsonl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir_.File("readme.md")) << "# carousel-service\n\nA text.\n";
  std::ofstream(dir_.File("empty.jsonl")).flush();
  std::ofstream(dir_.File("half.jsonl")) << "{\"t\":0.000,\"event\":\"start\"";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--log", fifo}, 2, "carousel-service: cannot read " + fifo + ": it is a FIFO, not a regular file\n"},
      {{"--log", "/dev/zero"}, 2, "carousel-service: cannot read /dev/zero: it is a device, not a regular file\n"},
      {{"--verify", "/dev/zero"}, 2, "carousel-service: cannot read /dev/zero: it is a device, not a regular file\n"},
      {{"--log", dir_.Path()}, 2, "carousel-service: cannot read " + dir_.Path() + ": it is a folder, not a log file\n"},
      {{"--log", dir_.File("readme.md")}, 2,
       "carousel-service: " + dir_.File("readme.md") + " is not a service log (its first line is no log's start)\n"},
      {{"--log", "/etc/passwd"}, 2, "carousel-service: /etc/passwd is not a service log (its first line is no log's start)\n"},
      {{"--log", dir_.File("empty.jsonl")}, 2, "carousel-service: " + dir_.File("empty.jsonl") + " is not a service log (it is empty)\n"},
      {{"--verify", dir_.File("half.jsonl")}, 2,
       "carousel-service: " + dir_.File("half.jsonl") + " is not a service log (it holds no whole line)\n"},
      {{"--log", ""}, 2, "carousel-service: --log needs a value, and \"\" names nothing\n"},
      {{"--log="}, 2, "carousel-service: --log needs a value, and \"\" names nothing\n"},
      {{"--history", "x1"}, 2, "carousel-service: --history takes a serial number from 0 to 65535, not \"x1\"\n"},
      {{"--format", "json"}, 2, "carousel-service: --format goes with --log, --history or --check\n"},
      {{"--log", "--format", "xml"}, 2, "carousel-service: --format takes text, json, csv or html, not \"xml\"\n"},
      {{"--all"}, 2, "carousel-service: --all goes with --history\n"},
  };
  for (const Case& c : cases) {
    const Finished run = RunProgram(dir_, c.args, Logs());
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(run.out, "");
  }
  // Before the first session there is no folder yet: nothing was refused.
  const std::string none = dir_.File("no-logs-yet");
  for (const char* option : {"--log", "--history", "--verify"}) {
    const Finished run = RunProgram(dir_, {option}, none);
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.err, "carousel-service: no session log yet: the log folder " + none + " does not exist\n") << option;
  }
}

TEST_F(ServiceRecord, LogsAreReadFromAFolderTheGroupMayWriteButWrittenOnlyWhereNoOneElseMay) {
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

  // A lab's shared folder: read, with a note that says who else may write to it.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Logs().c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(Logs().c_str(), 0775), 0);
    const std::string note = "the group nogroup may write to it (mode 0775)";
    const Finished shared = RunProgram(dir_, {"--log"}, Logs());
    EXPECT_EQ(shared.status, 0) << shared.err;
    EXPECT_THAT(shared.out, HasSubstr("  Log folder     " + note + "\n"));
    EXPECT_THAT(RunProgram(dir_, {"--history", "4711"}, Logs()).out, HasSubstr("\nLog folder: " + note + ".\n"));
    EXPECT_THAT(RunProgram(dir_, {"--verify"}, Logs()).out, HasSubstr("\n  Log folder: " + note + "\n"));
    // But no log is written there.
    const Finished check = RunProgram(dir_, {"--check", "1"}, Logs(), {{"CAROUSEL_COM1", visit.sim_->Link()}});
    EXPECT_THAT(check.status, ACheckThatReachedTheController()) << check.err;
    EXPECT_EQ(check.err, "carousel-service: no service log: will not write into the log folder " + Logs() +
                             ": the group nogroup may write to " + Logs() + " (mode 0775)\n");
    EXPECT_EQ(visit.LogNames().size(), 3u) << "the visit's log and the two planted names";
  }

  ASSERT_EQ(chmod(Logs().c_str(), 0777), 0);
  for (const char* option : {"--log", "--history", "--verify"}) {
    const Finished refused = RunProgram(dir_, {option}, Logs());
    EXPECT_EQ(refused.status, 2) << option;
    EXPECT_EQ(refused.err, "carousel-service: will not read logs from the folder " + Logs() +
                               ": anyone may write to it (mode 0777)\n");
  }
  ASSERT_EQ(chmod(Logs().c_str(), 0700), 0);

  // A log folder reached through a link in a folder anyone may write to:
  // someone else could swap the link for one to a folder of their choosing.
  const std::string open = dir_.File("open");
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(symlink(Logs().c_str(), (open + "/logs").c_str()), 0);
  const Finished linked = RunProgram(dir_, {"--check", "1"}, open + "/logs", {{"CAROUSEL_COM1", visit.sim_->Link()}});
  EXPECT_EQ(linked.err, "carousel-service: no service log: will not write into the log folder " + open +
                            "/logs: anyone may write to " + open + " (mode 0777)\n");
}

TEST_F(ServiceRecord, ControlSequencesInALogNeverReachTheTerminal) {
  mkdir(Logs().c_str(), 0700);
  const std::string hostile = Logs() + "/2026-12-12T10-00-00-COM1.jsonl";
  std::ofstream(hostile)
      << "{\"t\":0.000,\"event\":\"start\",\"detail\":\"x\",\"version\":\"0.4.0\",\"time\":\"2026-12-12T10:00:00+00:00\"}\n"
         "{\"t\":1.000,\"event\":\"operator\",\"detail\":\"Eve\\u001b]2;owned\\u0007\\u001b[2J\\u001b[8m\\u009b31m\"}\n"
         "{\"t\":1.500,\"event\":\"menu\",\"detail\":\"shown\"}\n"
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
  EXPECT_EQ(report.status, 4) << "a log without a chain";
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

/// A session on a disk of `size` (a tmpfs in a mount namespace of the
/// session's own), through a turn test when `turnTest`, until its log is
/// full; Esc then ends it. The log's copy, after the session.
std::string SessionOnASmallDisk(const ScratchDir& dir, const std::string& size, bool turnTest) {
  ScratchDir sessionDir;
  Simulator sim(sessionDir, {"--serial", "4711", "--lift-speed", "20000"});
  EXPECT_TRUE(sim.Started()) << sim.Log();
  const std::string disk = dir.File("disk-" + size), out = dir.File("out-" + size),
                    mark = "T-full-" + size + "-" + std::to_string(getpid());
  EXPECT_EQ(mkdir(disk.c_str(), 0700), 0);
  EXPECT_EQ(mkdir(out.c_str(), 0700), 0);
  auto terminal = std::make_unique<Terminal>(
      sessionDir, "unshare --user --map-root-user --mount sh -c \"mount -t tmpfs -o size=" + size + " tmpfs '" + disk +
                      "' && CAROUSEL_LOG_DIR='" + disk + "/logs' " + e2e::ServiceCommand(sim.Link()) + " --ticket " +
                      mark + "; s=\\$?; cp '" + disk + "'/logs/*.jsonl '" + out + "'/; exit \\$s\"");
  EXPECT_TRUE(e2e::LogIn(*terminal, "1", "Tess"));
  EXPECT_TRUE(terminal->WaitForText(kMenuPrompt, kStartUp)) << terminal->ScreenText();
  const pid_t pid = ProcessWith("--ticket " + mark);
  EXPECT_GT(pid, 0);
  // The log as the program sees it, inside its namespace.
  const std::string logs = "/proc/" + std::to_string(pid) + "/root" + disk + "/logs";
  if (turnTest) {
    EXPECT_TRUE(e2e::TypeMenuKey(*terminal, pid, "N"));
  }
  EXPECT_TRUE(WaitUntil([&] { return e2e::ReadFile(e2e::OnlyLogFile(logs)).find("\"log full\"") != std::string::npos; }, 60s))
      << terminal->ScreenText();
  if (turnTest) terminal->SendText("x");
  EXPECT_TRUE(WaitUntil([&] { return e2e::WaitsForKey(pid); })) << terminal->ScreenText();
  terminal->SendKeys({"Escape"});
  EXPECT_TRUE(terminal->WaitForExit()) << terminal->ScreenText();
  EXPECT_EQ(terminal->ExitStatus(), 0);
  // The pane's output reaches its file a little after the program ended.
  EXPECT_TRUE(terminal->WaitForOutput(": No space left on device")) << terminal->Output();
  EXPECT_THAT(terminal->Output(), HasSubstr("carousel-service: no service log: cannot write the service log " + disk + "/logs/"));
  return e2e::OnlyLogFile(out);
}

TEST_F(ServiceRecord, AFullDiskEndsTheLogWithLogFullAndTheReportSaysSo) {
  if (std::system("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=8k tmpfs /mnt' 2>/dev/null") != 0) {
    GTEST_SKIP() << "this system lets no one mount a tmpfs in a namespace of their own";
  }
  // 80 KiB: the start-up fits, the turn test's lines do not. 8 KiB: less
  // than one step of the room reserved ahead, and the start-up fills it.
  for (const auto& [size, turnTest] : std::vector<std::pair<std::string, bool>>{{"80k", true}, {"8k", false}}) {
    SCOPED_TRACE(size);
    const std::string copy = SessionOnASmallDisk(dir_, size, turnTest);
    ASSERT_NE(copy, "");
    const std::string text = e2e::ReadFile(copy);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "every line whole";
    const std::vector<servicelog::JsonObject> lines = e2e::LogLines(copy);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(e2e::Text(lines[lines.size() - 3], "event"), "log full");
    EXPECT_EQ(e2e::Text(lines[lines.size() - 2], "event"), "end");
    EXPECT_EQ(e2e::Text(lines[lines.size() - 2], "reason"), "Esc");
    EXPECT_EQ(e2e::Text(lines.back(), "event"), "seal");
    // Every line that fit went in: all but the last KiB or so, kept for the closing lines.
    EXPECT_GE(text.size(), (size == "8k" ? 8u : 80u) * 1024 - 3 * 1024) << text.size();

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
}

}  // namespace
