// random_operator: a technician who presses keys at random for as long as
// asked, against carousel-sim with faults on the line, while a referee holds
// the program to its safety invariants (see random_operator_referee.h).
//
//   random_operator [--minutes M | --seconds S] [--seed N] [--windows EXE] [--keep]
//                   [--sim OPTION]...    (e.g. --sim --garble-rate=0.2: a fault to study)
//
// It prints its seed first, so any run can be repeated with --seed; the keys
// are the seed's alone. The session starts at the safety notice and ends
// with Esc at the menu once the time is up, so a run is always one whole
// visit. On a failure it stops, prints the seed and the last 30 keys, and
// keeps its records (trace, log, screen; --keep keeps them after a pass too).
// Exit status: 0 passed, 1 failed, 2 usage.
//
// With --windows the Windows program runs under wine (WINEPREFIX names a
// prepared prefix) with COM1 on the simulator. Wine gives no sign that the
// program waits for a key, so there the program is at rest when its display
// pass has read the lift twice and the line has stayed quiet for longer than
// the program's longest wait.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/random_operator_referee.h"
#include "tests/wine_com_port.h"

namespace random_operator {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using e2e::Quote;

// The faults on the line: about one reply in a hundred of each kind, and a
// silence every few hundred requests. A silence is kept shorter than the
// three reads of a transaction's attempts (3 x 75 ms), so that every command
// still reaches the controller; a longer one loses the command, and the
// polls that wait for its effect then wait for the operator's Esc, as
// specified (that is the lost line's business, not a random operator's).
const std::vector<std::string> kFaults = {"--error-rate",   "0.01",  "--garble-rate", "0.01",
                                          "--late-rate",    "0.01",  "--silence-rate", "0.002",
                                          "--silence-ms",   "150"};
constexpr uint16_t kLiftStart = 0;

// How long the program's memory may grow after the first minute.
constexpr long kMostGrowthKiB = 1024;
constexpr auto kFirstMinute = 60s;

using e2e::kMenuPrompt;
// A garbled reply to the communication request ends a run at start-up, as
// specified; the next run tries again.
constexpr int kMostRuns = 5;
const char* const kResetQuestion = "Reset? [Y/N]";

struct Failure {
  std::string what;
};

[[noreturn]] void Fail(std::string what) { throw Failure{std::move(what)}; }

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::string Fixed(double value, int decimals = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

/// Read system calls the process has made so far; -1 when unknown.
long long ReadCalls(pid_t pid) {
  std::istringstream io(e2e::ReadFile("/proc/" + std::to_string(pid) + "/io"));
  for (std::string name, value; io >> name >> value;) {
    if (name == "syscr:") return std::stoll(value);
  }
  return -1;
}

/// Resident memory in KiB; -1 when the process is gone.
long ResidentKiB(pid_t pid) {
  std::istringstream status(e2e::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

pid_t ParentOf(pid_t pid) {
  const std::string stat = e2e::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

/// The program among the descendants of `root`: the process whose name
/// begins with "carousel" (under wine the Windows program's own name).
pid_t ProgramUnder(pid_t root) {
  if (root <= 0) return 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0 || e2e::ReadFile("/proc/" + std::to_string(pid) + "/comm").rfind("carousel", 0) != 0) continue;
    for (pid_t up = pid; up > 1; up = ParentOf(up)) {
      if (up == root) {
        found = pid;
        break;
      }
    }
    if (found != 0) break;
  }
  closedir(proc);
  return found;
}

/// "1 key", "2 keys".
std::string Count(long n, const std::string& one, const std::string& many = "") {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

std::string MiB(long kib) { return Fixed(static_cast<double>(kib) / 1024.0, 1) + " MiB"; }

struct Options {
  double seconds = 180;
  uint64_t seed = 0;
  bool seedGiven = false;
  std::string windowsExe;
  bool keep = false;  // keep the records of a run that passed, too
  std::vector<std::string> simOptions;  // after the usual ones, so they win
};

/// One pressed key, for the list of the last ones.
struct Pressed {
  double at;  // seconds since the menu came
  std::string label;
};

class Run {
 public:
  explicit Run(const Options& options)
      : options_(options), windows_(!options.windowsExe.empty()), draw_(options.seed, windows_) {}

  int Go();

 private:
  void Start();
  /// A run of the program in a new terminal, from the safety notice.
  void StartProgram();
  /// To the menu; false when the program ended before it.
  bool LogIn();
  /// A run of the program that ended at start-up, without a link.
  void NoLinkRun();
  void Operate();
  void Quit();
  void FinalChecks();
  void PrintFigures() const;
  void Report(const std::string& failure);
  /// Copies the run's records (trace, logs, screen) to a folder that stays.
  void Keep();

  // Keys.
  void Send(const Key& key);
  /// Presses a menu key with the program at rest and waits until it is answered.
  void PressMenuKey(const Key& key);
  /// Sends `key` and waits for the rest that follows, within the command's bound.
  void AwaitAnswer(const Key& key, Command command, bool question);
  void StopCycleAfter(int requests, Command cycle);
  void Remember(const Key& key);

  // Rest.
  bool AtRest(bool question);
  bool KeyTaken(long long readsBefore);
  void CheckAtRest(bool question);
  void CheckCollisions();
  void Feed();
  void WaitSettled();
  pid_t Program();
  void SampleMemory();
  std::string ScreenText() { return terminal_->ScreenText(); }

  Options options_;
  bool windows_;
  KeyDraw draw_;
  SimTiming timing_;
  e2e::ScratchDir dir_;
  std::unique_ptr<e2e::Simulator> sim_;
  std::unique_ptr<e2e::WineComPort> com1_;
  std::unique_ptr<e2e::ScratchDir> runDir_;
  std::unique_ptr<e2e::Terminal> terminal_;
  std::string logFolder_;
  std::string command_;            // the program in its terminal
  std::set<std::string> oldLogs_;  // the logs of earlier runs of the program
  std::size_t runFrame_ = 0;       // the trace's first request of this run
  long noLinkRuns_ = 0;
  // What the logs of the runs before this one hold, for the figures.
  std::size_t earlierTransactions_ = 0;
  long earlierRetries_ = 0;
  std::map<std::string, long> earlierFaults_;
  std::unique_ptr<LineTail> traceTail_, logTail_;
  TraceBook trace_;
  LogBook log_;
  FrameCheck frames_;
  MotionCheck motions_;
  MotionTally earlierMotions_;  // of the runs before this one
  pid_t pid_ = 0;
  SteadyClock::time_point menuAt_;
  std::size_t lastTraceSize_ = 0;
  SteadyClock::time_point lastTraceGrowth_;

  std::vector<Command> pressed_;  // the menu keys' commands, as the log's key events
  std::deque<Pressed> lastKeys_;
  long keys_ = 0, menuKeys_ = 0, jogs_ = 0, cycles_ = 0, resets_ = 0, answers_ = 0, stops_ = 0, unbound_ = 0;
  std::size_t collisionsChecked_ = 0;
  long jogCollisions_ = 0;
  double longestWait_ = 0, longestBound_ = 0;
  std::string longestKey_;
  long liftChecks_ = 0, liftSkipped_ = 0;
  long rssStart_ = -1, rssMinute_ = -1, rssEnd_ = -1;
  std::string report_;
  bool ended_ = false;
};

int Run::Go() {
  try {
    Start();
    for (int run = 1;; ++run) {
      StartProgram();
      if (LogIn()) break;
      NoLinkRun();
      if (run == kMostRuns) Fail("the link did not come up in " + std::to_string(run) + " runs of the program");
    }
    Operate();
    Quit();
    FinalChecks();
  } catch (const Failure& failure) {
    Report(failure.what);
    return 1;
  }
  PrintFigures();
  if (options_.keep) Keep();
  std::printf("random operator: passed\n");
  return 0;
}

void Run::Start() {
  std::vector<std::string> options = timing_.Options();
  options.insert(options.end(), kFaults.begin(), kFaults.end());
  options.insert(options.end(), {"--lift-start", std::to_string(kLiftStart), "--seed",
                                 std::to_string(options_.seed % INT64_MAX)});
  for (const std::string& extra : options_.simOptions) {
    // "--name=value" takes the place of the usual value of that option.
    const std::string name = extra.substr(0, extra.find('='));
    const auto usual = std::find(options.begin(), options.end(), name);
    if (usual != options.end() && usual + 1 != options.end()) options.erase(usual, usual + 2);
    options.push_back(extra);
  }
  std::string line = "random operator: carousel-sim";
  for (const std::string& o : options) line += " " + o;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  sim_ = std::make_unique<e2e::Simulator>(dir_, options);
  if (!sim_->Started()) Fail("the simulator did not start: " + sim_->Log());
  traceTail_ = std::make_unique<LineTail>(sim_->TracePath());
  logFolder_ = dir_.File("logs");

  if (windows_) {
    const std::string prefix = Environment("WINEPREFIX");
    if (prefix.empty()) Fail("WINEPREFIX names no wine prefix");
    char pty[PATH_MAX];
    if (realpath(sim_->Link().c_str(), pty) == nullptr) Fail("the simulator's link is gone");
    com1_ = std::make_unique<e2e::WineComPort>(prefix, pty);
    if (!com1_->Mapped()) Fail("wine's COM1 could not be pointed at the simulator");
    command_ = "bash -mc " + Quote("env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix) +
                                  " CAROUSEL_LOG_DIR=" + Quote(e2e::WindowsPath(logFolder_)) + " wine " +
                                  Quote(options_.windowsExe));
  } else {
    command_ = "CAROUSEL_LOG_DIR=" + Quote(logFolder_) + " " + e2e::ServiceCommand(sim_->Link());
  }
}

void Run::StartProgram() {
  terminal_.reset();
  pid_ = 0;
  // A folder of its own for each run's terminal: its exit status, its pid.
  runDir_ = std::make_unique<e2e::ScratchDir>();
  terminal_ = std::make_unique<e2e::Terminal>(*runDir_, command_, 80, 25);
}

bool Run::LogIn() {
  const auto patience = windows_ ? 120s : 30s;
  auto expect = [&](const char* text) {
    if (!terminal_->WaitForText(text, patience)) Fail(std::string("no \"") + text + "\" on the screen");
  };
  expect(e2e::kNotice);
  terminal_->SendKeys({"y"});
  expect(e2e::kPortPrompt);
  terminal_->SendText("1");
  terminal_->SendKeys({"Enter"});
  expect(e2e::kNamePrompt);
  terminal_->SendText("Rita Random");
  terminal_->SendKeys({"Enter"});
  const auto deadline = SteadyClock::now() + 2 * patience;
  while (!AtRest(false)) {
    if (terminal_->Exited()) return false;
    if (SteadyClock::now() > deadline) Fail("the menu did not come up");
    std::this_thread::sleep_for(10ms);
  }
  menuAt_ = SteadyClock::now();
  CheckAtRest(false);
  rssStart_ = ResidentKiB(Program());
  return true;
}

void Run::NoLinkRun() {
  WaitSettled();
  if (log_.BadLines() > 0) Fail("the log has a line that does not parse: " + log_.FirstBadLine());
  if (std::optional<std::string> d = frames_.Disagreement(trace_, log_, true)) Fail("the log and the trace part: " + *d);
  CheckCollisions();
  const std::string reason = log_.Ends().empty() ? "none" : TextOf(log_.Ends().front(), "reason");
  if (reason != "no link" || terminal_->ExitStatus() != 0) {
    Fail("the program ended before the menu (end: " + reason + ", status " +
         std::to_string(terminal_->ExitStatus()) + ")");
  }
  // Without a link the session ends at once, as specified: right only when
  // the communication request never got "CC" back as sent.
  const std::vector<Frame>& frames = trace_.Frames();
  for (std::size_t f = runFrame_; f < frames.size(); ++f) {
    if (frames[f].request == "CR" && frames[f].delivered && frames[f].reply == "CC" && frames[f].faults.empty()) {
      Fail("the link did not come up though CR was answered CC (request " + std::to_string(f + 1) + ")");
    }
  }
  ++noLinkRuns_;
  earlierTransactions_ += log_.Transactions().size() + static_cast<std::size_t>(log_.Counted());
  earlierRetries_ += log_.Retries();
  for (const auto& [name, count] : log_.Faults()) earlierFaults_[name] += count;
  // The next run of the program is judged on its own log, from here on.
  if (logTail_) oldLogs_.insert(logTail_->Path());
  logTail_.reset();
  log_ = LogBook();
  runFrame_ = frames.size();
  frames_ = FrameCheck(runFrame_);
  earlierMotions_.keys += motions_.Tally().keys;
  earlierMotions_.motions += motions_.Tally().motions;
  earlierMotions_.excused += motions_.Tally().excused;
  motions_ = MotionCheck();
  pressed_.clear();
  collisionsChecked_ = trace_.Collisions().size();
}

pid_t Run::Program() {
  if (pid_ == 0 || e2e::Gone(pid_)) {
    pid_ = windows_ ? ProgramUnder(terminal_->ShellPid()) : terminal_->ProgramPid();
  }
  return pid_;
}

void Run::Feed() {
  for (const std::string& line : traceTail_->TakeNewLines()) {
    if (!trace_.Add(line)) Fail("the trace has a line that is no record: " + line);
  }
  if (trace_.Frames().size() != lastTraceSize_) {
    lastTraceSize_ = trace_.Frames().size();
    lastTraceGrowth_ = SteadyClock::now();
  }
  if (!logTail_) {
    // The log is named after the session's start; it is the only file there.
    if (DIR* folder = opendir(logFolder_.c_str())) {
      while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        const std::string path = logFolder_ + "/" + name;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0 && !oldLogs_.count(path)) {
          logTail_ = std::make_unique<LineTail>(path);
        }
      }
      closedir(folder);
    }
  }
  if (logTail_) {
    for (const std::string& line : logTail_->TakeNewLines()) log_.Add(line);
  }
}

bool Run::AtRest(bool question) {
  Feed();
  if (!windows_) {
    const pid_t pid = Program();
    return pid > 0 && !e2e::Gone(pid) && e2e::WaitsForKey(pid);
  }
  // Wine: the line has been quiet for longer than any wait of a command
  // (10 units, 1.1 s), after the display pass's two lift readings, or after
  // the question that asks for a key.
  constexpr auto kQuiet = 2500ms;
  if (!trace_.Settled() || SteadyClock::now() - lastTraceGrowth_ < kQuiet) return false;
  if (!question) {
    const std::vector<Frame>& frames = trace_.Frames();
    if (frames.size() < 2 || frames.back().request != "RD DM6" || frames[frames.size() - 2].request != "RD DM6") {
      return false;
    }
  }
  return ScreenText().find(question ? kResetQuestion : kMenuPrompt) != std::string::npos;
}

void Run::Remember(const Key& key) {
  ++keys_;
  lastKeys_.push_back({SecondsSince(menuAt_), key.Label()});
  if (lastKeys_.size() > 30) lastKeys_.pop_front();
}

void Run::Send(const Key& key) {
  Remember(key);
  if (key.literal) terminal_->SendText(key.name);
  else terminal_->SendKeys({key.name});
}

bool Run::KeyTaken(long long readsBefore) {
  if (windows_) return true;
  const pid_t pid = Program();
  if (pid <= 0 || e2e::Gone(pid)) return true;
  // Every byte of the key read: a later look at the key wait is the answer's.
  const int fd = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int waiting = -1;
  const bool asked = ioctl(fd, FIONREAD, &waiting) == 0;
  close(fd);
  return ReadCalls(pid) > readsBefore && asked && waiting == 0;
}

void Run::AwaitAnswer(const Key& key, Command command, bool question) {
  const uint16_t liftNow = trace_.LiftMoves().empty() ? kLiftStart : trace_.LiftMoves().back().to;
  const double bound = BoundFor(command, timing_, liftNow).Seconds(timing_);
  const long long readsBefore = windows_ ? 0 : ReadCalls(Program());
  const std::size_t framesBefore = trace_.Frames().size();
  const auto sent = SteadyClock::now();
  Send(key);
  bool taken = false;
  for (;;) {
    if (!windows_ && e2e::Gone(Program())) Fail("the program ended by itself after " + key.Label());
    if (!taken) {
      // Wine: a key has been taken once its display pass (or question) shows on the line.
      taken = windows_ ? (trace_.Frames().size() > framesBefore || question) : KeyTaken(readsBefore);
      if (windows_) Feed();
    }
    if (taken && AtRest(question)) break;
    if (SecondsSince(sent) > bound) {
      Fail(key.Label() + " (" + std::string(CommandName(command)) + ") not answered within its bound of " +
           Fixed(bound, 1) + " s" + (taken ? "" : ": the program never read it"));
    }
    std::this_thread::sleep_for(5ms);
  }
  // Under wine the rest is seen only after the quiet: the answer came with
  // the line's last request.
  double waited = SecondsSince(sent);
  if (windows_) waited = std::max(0.0, std::chrono::duration<double>(lastTraceGrowth_ - sent).count());
  if (waited > longestWait_) {
    longestWait_ = waited;
    longestBound_ = bound;
    longestKey_ = key.Label() + " (" + std::string(CommandName(command)) + ")";
  }
  CheckAtRest(question);
}

void Run::PressMenuKey(const Key& key) {
  pressed_.push_back(key.command);
  ++menuKeys_;
  if (IsJog(key.command)) ++jogs_;
  if (key.command == Command::Beep) ++unbound_;
  if (IsCycle(key.command)) {
    ++cycles_;
    Send(key);
    return;
  }
  if (key.command == Command::Reset) {
    ++resets_;
    AwaitAnswer(key, Command::Reset, true);
    return;
  }
  AwaitAnswer(key, key.command, false);
}

void Run::StopCycleAfter(int requests, Command cycle) {
  // The cycle runs until a key: the operator lets it send some requests.
  const std::size_t until = trace_.Frames().size() + static_cast<std::size_t>(requests);
  const double step = BoundFor(cycle, timing_, 0).Seconds(timing_);
  auto last = SteadyClock::now();
  std::size_t seen = trace_.Frames().size();
  while (trace_.Frames().size() < until) {
    Feed();
    if (!windows_ && e2e::Gone(Program())) Fail("the program ended by itself during a test cycle");
    if (trace_.Frames().size() != seen) {
      seen = trace_.Frames().size();
      last = SteadyClock::now();
    }
    if (SecondsSince(last) > step) {
      Fail("the " + std::string(CommandName(cycle)) + " sent nothing for " + Fixed(step, 1) + " s");
    }
    std::this_thread::sleep_for(5ms);
  }
}

void Run::Operate() {
  while (SteadyClock::now() - menuAt_ < std::chrono::duration<double>(options_.seconds)) {
    const Action action = draw_.Next();
    PressMenuKey(action.key);
    if (action.answer) {
      ++answers_;
      AwaitAnswer(*action.answer, Command::Reset, false);
    }
    if (action.stop) {
      StopCycleAfter(action.stopAfterRequests, action.key.command);
      ++stops_;
      AwaitAnswer(*action.stop, action.key.command, false);
    }
    SampleMemory();
  }
}

void Run::SampleMemory() {
  const long rss = ResidentKiB(Program());
  if (rss < 0) return;
  if (rssMinute_ < 0 && SteadyClock::now() - menuAt_ >= kFirstMinute) rssMinute_ = rss;
  rssEnd_ = rss;
}

void Run::Quit() {
  SampleMemory();
  const Key quit = KeyDraw::QuitKey();
  pressed_.push_back(Command::Quit);
  ++menuKeys_;
  const double bound = BoundFor(Command::Quit, timing_, 0).Seconds(timing_);
  const auto sent = SteadyClock::now();
  Send(quit);
  if (!terminal_->WaitForExit(std::chrono::milliseconds(static_cast<long>(bound * 1000)))) {
    Fail("Esc at the menu did not end the program within " + Fixed(bound, 1) + " s");
  }
  ended_ = true;
  const double waited = SecondsSince(sent);
  if (waited > longestWait_) {
    longestWait_ = waited;
    longestBound_ = bound;
    longestKey_ = "Esc (quit)";
  }
  if (terminal_->ExitStatus() != 0) Fail("the program ended with status " + std::to_string(terminal_->ExitStatus()));
}

void Run::WaitSettled() {
  const auto deadline = SteadyClock::now() + 10s;
  for (Feed(); !trace_.Settled(); Feed()) {
    if (SteadyClock::now() > deadline) Fail("the trace does not say what became of every request");
    std::this_thread::sleep_for(5ms);
  }
}

void Run::CheckCollisions() {
  const std::vector<Collision>& collisions = trace_.Collisions();
  for (; collisionsChecked_ < collisions.size(); ++collisionsChecked_) {
    const Collision& c = collisions[collisionsChecked_];
    const Attribution a = Attribute(c, trace_, log_, pressed_, timing_, frames_);
    if (a.cause != Cause::Jog) Fail("a collision that no jog explains: \"" + c.detail + "\", set off by " + a.why);
    ++jogCollisions_;
  }
}

void Run::CheckAtRest(bool question) {
  WaitSettled();
  if (log_.BadLines() > 0) Fail("the log has a line that does not parse: " + log_.FirstBadLine());
  if (std::optional<std::string> d = frames_.Disagreement(trace_, log_, true)) Fail("the log and the trace part: " + *d);
  CheckCollisions();
  if (question) return;
  if (log_.Keys().size() != pressed_.size()) {
    Fail("the log names " + std::to_string(log_.Keys().size()) + " menu keys, " + std::to_string(pressed_.size()) +
         " were pressed");
  }
  if (std::optional<std::string> m = motions_.Disagreement(trace_, log_, frames_, pressed_, timing_, true)) {
    Fail("a key's motion was not carried out once: " + *m);
  }
  // The prompt line returns, and the lift field shows where the lift stands.
  std::vector<std::string> screen;
  auto shows = [&](const std::optional<uint16_t>& lift) {
    screen = terminal_->Screen();
    std::string text;
    for (const std::string& row : screen) text += row + "\n";
    if (text.find(kMenuPrompt) == std::string::npos) return false;
    return !lift || LiftField(screen) == std::optional<long>(*lift);
  };
  const std::optional<uint16_t> lift = LiftFieldAtRest(trace_, timing_, kLiftStart);
  if (!e2e::WaitUntil([&] { return shows(lift); }, 5s)) {
    std::string text;
    for (const std::string& row : screen) text += row + "\n";
    if (text.find(kMenuPrompt) == std::string::npos) Fail("the prompt line did not return:\n" + text);
    const std::optional<long> shown = LiftField(screen);
    Fail("the lift field shows " + (shown ? std::to_string(*shown) : std::string("no number")) +
         ", the simulator's lift stands at " + std::to_string(*lift) + ":\n" + text);
  }
  if (lift) ++liftChecks_;
  else ++liftSkipped_;
}

void Run::FinalChecks() {
  WaitSettled();
  if (log_.BadLines() > 0) Fail("the log has a line that does not parse: " + log_.FirstBadLine());
  if (std::optional<std::string> d = frames_.Disagreement(trace_, log_, true)) Fail("the log and the trace part: " + *d);
  CheckCollisions();
  if (log_.Keys().size() != pressed_.size()) {
    Fail("the log names " + std::to_string(log_.Keys().size()) + " menu keys, " + std::to_string(pressed_.size()) +
         " were pressed");
  }
  if (std::optional<std::string> m = motions_.Disagreement(trace_, log_, frames_, pressed_, timing_, true)) {
    Fail("a key's motion was not carried out once: " + *m);
  }
  if (log_.Ends().size() != 1 || TextOf(log_.Ends().front(), "reason") != "Esc" ||
      NumberOf(log_.Ends().front(), "status") != 0.0) {
    Fail("the log does not end with Esc and status 0");
  }
  if (trace_.Frames().empty() || trace_.Frames().back().request != "CQ") Fail("the last request was not CQ");

  // The report of the log, as the technician asks for it.
  const std::string reportFile = dir_.File("report.txt");
  std::string command;
  if (windows_) {
    command = "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(Environment("WINEPREFIX")) +
              " wine " + Quote(options_.windowsExe) + " --log " + Quote(e2e::WindowsPath(logTail_->Path()));
  } else {
    command = Quote(e2e::ServiceBinary()) + " --log " + Quote(logTail_->Path());
  }
  if (std::system((command + " >" + Quote(reportFile) + " 2>&1").c_str()) != 0) {
    Fail("the report could not be made: " + e2e::ReadFile(reportFile));
  }
  report_ = e2e::ReadFile(reportFile);
  std::vector<std::string> names;
  for (const auto& [name, count] : log_.Faults()) names.push_back(name);
  if (std::optional<std::string> d = ReportDisagrees(ReadReport(report_, names), log_)) Fail(*d);

  if (rssMinute_ >= 0 && rssEnd_ - rssMinute_ >= kMostGrowthKiB) {
    Fail("resident memory grew by " + std::to_string(rssEnd_ - rssMinute_) + " KiB after the first minute");
  }
}

void Run::PrintFigures() const {
  auto injected = [&](const char* name) {
    const auto found = trace_.Injected().find(name);
    return found != trace_.Injected().end() ? found->second : 0L;
  };
  std::map<std::string, long> faults = earlierFaults_;
  for (const auto& [name, count] : log_.Faults()) faults[name] += count;
  std::string seen;
  for (const auto& [name, count] : faults) seen += (seen.empty() ? "" : ", ") + std::to_string(count) + " " + name;
  const std::size_t transactions =
      earlierTransactions_ + log_.Transactions().size() + static_cast<std::size_t>(log_.Counted());

  std::printf("  keys          %s pressed: %s (%s, %s, %s, %ld without a command), %s, %s\n",
              Count(keys_, "key").c_str(), Count(menuKeys_, "menu key").c_str(), Count(jogs_, "jog").c_str(),
              Count(cycles_, "test cycle").c_str(), Count(resets_, "reset").c_str(), unbound_,
              Count(answers_, "reset answer").c_str(), Count(stops_, "cycle stop").c_str());
  if (noLinkRuns_ > 0) {
    std::printf("  start-ups     %s without a link (the reply to CR garbled: the run ends, as specified), then one"
                " to the menu\n",
                Count(noLinkRuns_, "run").c_str());
  }
  std::printf("  requests      %zu in %s, %s\n", trace_.Frames().size(),
              Count(static_cast<long>(transactions), "transaction").c_str(),
              Count(earlierRetries_ + log_.Retries(), "retry", "retries").c_str());
  std::printf("  faults put in %s, %ld garbled, %s, %s (%s unanswered)\n",
              Count(injected("error"), "error answer").c_str(), injected("garbled"),
              Count(injected("late"), "late reply", "late replies").c_str(), Count(trace_.Silences(), "silence").c_str(),
              Count(injected("silence"), "request").c_str());
  std::printf("  faults seen   %s\n", seen.empty() ? "none" : seen.c_str());
  std::printf("  collisions    %ld after jogs, 0 other\n", jogCollisions_);
  const MotionTally& now = motions_.Tally();
  std::printf("  motions       %s, %ld motions of the carousel, each as often as carried out (%ld doubled or lost"
              " where the program could not tell)\n",
              Count(earlierMotions_.keys + now.keys, "turn step or lift key").c_str(),
              earlierMotions_.motions + now.motions, earlierMotions_.excused + now.excused);
  std::printf("  longest wait  %s s for %s (its bound %s s)\n", Fixed(longestWait_).c_str(), longestKey_.c_str(),
              Fixed(longestBound_, 1).c_str());
  std::printf("  lift field    matched the simulator at %s (%ld not checked: the lift still moved or a reading met"
              " a fault)\n",
              Count(liftChecks_, "rest").c_str(), liftSkipped_);
  if (rssMinute_ >= 0) {
    std::printf("  memory        RSS %s at the menu, %s after the first minute, %s at the end (%+ld KiB)\n",
                MiB(rssStart_).c_str(), MiB(rssMinute_).c_str(), MiB(rssEnd_).c_str(), rssEnd_ - rssMinute_);
  } else {
    std::printf("  memory        RSS %s at the menu, %s at the end (a run under a minute: growth not judged)\n",
                MiB(rssStart_).c_str(), MiB(rssEnd_).c_str());
  }
  std::printf("  log           %s, %s, every line parsed; the report's counts are the log's\n",
              MiB(static_cast<long>(logTail_->Size() / 1024)).c_str(), Count(log_.Lines(), "line").c_str());
}

void Run::Report(const std::string& failure) {
  std::printf("random operator: FAILED: %s\n", failure.c_str());
  std::printf("  seed %" PRIu64 " (again: --seed %" PRIu64 ")\n", options_.seed, options_.seed);
  std::printf("  the last %zu keys (seconds since the menu):\n", lastKeys_.size());
  for (const Pressed& p : lastKeys_) std::printf("    %9.3f  %s\n", p.at, p.label.c_str());
  Keep();
  if (!ended_ && terminal_) {
    // The program is ended like an operator would: Esc, more than once.
    for (int press = 0; press < 3 && !terminal_->Exited(); ++press) {
      terminal_->SendKeys({"Escape"});
      terminal_->WaitForExit(5s);
    }
  }
}

void Run::Keep() {
  // The folder goes with the run; its records go to one that stays.
  char kept[] = "/tmp/random-operator-XXXXXX";
  if (mkdtemp(kept) == nullptr) return;
  std::error_code ignored;
  for (const char* name : {"trace.jsonl", "sim.log", "report.txt"}) {
    std::filesystem::copy(dir_.File(name), std::string(kept) + "/" + name, ignored);
  }
  if (runDir_) std::filesystem::copy(runDir_->File("output"), std::string(kept) + "/output", ignored);
  std::filesystem::copy(logFolder_, std::string(kept) + "/logs", ignored);
  std::ofstream(std::string(kept) + "/screen.txt") << (terminal_ ? terminal_->ScreenText() : "");
  std::printf("  records kept in %s\n", kept);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--keep") {
      options.keep = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    char* end = nullptr;
    if (name == "--minutes" || name == "--seconds") {
      const double amount = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !(amount >= 0) || amount > 24 * 60 * 60) return false;
      options.seconds = name == "--minutes" ? amount * 60 : amount;
    } else if (name == "--seed") {
      if (value.empty() || value[0] == '-') return false;
      options.seed = std::strtoull(value.c_str(), &end, 10);
      if (*end != '\0') return false;
      options.seedGiven = true;
    } else if (name == "--windows") {
      options.windowsExe = value;
    } else if (name == "--sim") {
      options.simOptions.push_back(value);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace random_operator

int main(int argc, char** argv) {
  using namespace random_operator;
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: random_operator [--minutes M | --seconds S] [--seed N] [--windows EXE] [--keep] [--sim OPTION]...\n");
    return 2;
  }
  if (!options.seedGiven) options.seed = std::random_device{}() * uint64_t{0x100000000} + std::random_device{}();
  std::printf("random operator: seed %" PRIu64 ", %s minutes, the %s program\n", options.seed,
              Fixed(options.seconds / 60, 1).c_str(), options.windowsExe.empty() ? "Linux" : "Windows (wine)");
  std::fflush(stdout);
  Run run(options);
  const int status = run.Go();
  std::fflush(stdout);
  return status;
}
