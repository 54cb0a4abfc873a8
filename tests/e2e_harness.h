// End-to-end harness: the real carousel-sim on a pseudo-terminal and the real
// carousel-service in a real terminal emulator (tmux), driven like a user.
//
// Every check waits for the state it asserts: one way, WaitUntil, polls a
// condition until it holds or a deadline generous for a loaded machine
// passes. Nothing relies on a fixed sleep or on a snapshot taken too early.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

/// A scratch folder removed at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// How long a wait lasts before a check fails: enough for two cores shared
/// with builds and other tests.
constexpr std::chrono::milliseconds kPatience = 30s;

/// How long the start-up may take from the operator's name to the menu.
constexpr std::chrono::milliseconds kStartUp = 40s;

/// The program's own texts that the tests wait for.
inline constexpr const char* kNotice = "[Y]es";
inline constexpr const char* kPortPrompt = "Enter Port Number to Travik [1,2]";
inline constexpr const char* kNamePrompt = "Enter Operator Name";
inline constexpr const char* kMenuPrompt = "Please select now >";

/// carousel-service's exit status after the line to the controller was lost.
constexpr int kLineLostStatus = 3;
/// What the prompt line says once the line is known to be lost.
constexpr const char* kLineLostNotice = "The line was lost at ";

/// The one way to wait: polls `done` until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kPatience);

std::string ReadFile(const std::string& path);
/// `text` in single quotes for the shell.
std::string Quote(const std::string& text);

/// What a running carousel-sim wrote: its trace and its log, read as they grow.
class SimulatorTrace {
 public:
  SimulatorTrace(std::string tracePath, std::string logPath) : trace_(std::move(tracePath)), log_(std::move(logPath)) {}
  virtual ~SimulatorTrace() = default;

  const std::string& TracePath() const { return trace_; }
  /// The JSON lines of the trace written so far.
  std::vector<std::string> Trace() const;
  /// The requests of the trace, in order. A request is traced as soon as it
  /// arrived, before its reply leaves.
  std::vector<std::string> Requests() const;
  /// The requests after the first `from`.
  std::vector<std::string> RequestsFrom(std::size_t from) const;
  /// Waits until `request` is the last request in the trace.
  bool WaitForLastRequest(const std::string& request, std::chrono::milliseconds deadline = kPatience) const;
  /// Waits until `request` is among the requests after the first `from`.
  bool WaitForRequest(std::size_t from, const std::string& request,
                      std::chrono::milliseconds deadline = kPatience) const;
  /// Waits until the last two requests are the two lift readings that end a
  /// menu pass: the menu then waits for a key, and requests counted now come
  /// after the pass.
  bool WaitForPassEnd(std::chrono::milliseconds deadline = kPatience) const;
  /// One request of the trace with what became of it.
  struct Exchange {
    std::string request, reply;  // reply: the text sent, empty when none was
    bool settled = false;        // the trace says what became of the request
    bool delivered = false;      // a reply went out to the program
  };
  /// The requests of the trace with their replies, in order.
  std::vector<Exchange> Exchanges() const;
  /// The replies in the order of their requests; empty for none (yet).
  std::vector<std::string> Replies() const;
  /// The reply given last to `request`; empty when none was.
  std::string LastReply(const std::string& request) const;
  /// True once the trace says of every request so far what became of it.
  bool Settled() const;
  /// Waits until Settled().
  bool WaitUntilSettled(std::chrono::milliseconds deadline = kPatience) const;
  std::string Log() const;
  /// Collision faults recorded in the trace.
  int Collisions() const;

 private:
  std::string trace_, log_;
};

/// carousel-sim serving on a pseudo-terminal reachable at Link().
class Simulator : public SimulatorTrace {
 public:
  /// Starts the simulator with its trace, log and link in `dir`, plus `options`.
  Simulator(const ScratchDir& dir, std::vector<std::string> options = {});
  ~Simulator() override;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool Started() const { return started_; }
  const std::string& Link() const { return link_; }
  /// Stops the simulator as a device that vanishes (SIGKILL: no clean-up).
  void Kill();
  /// Sends `signal` and waits until the simulator ended; its wait status in `status`.
  bool EndWith(int signal, int& status);
  pid_t Pid() const { return pid_; }

 private:
  std::string link_;
  pid_t pid_ = -1;
  bool started_ = false;
};

/// carousel-service in a tmux terminal of a given size.
class Terminal {
 public:
  /// Runs `command` (a shell command line) in a new tmux server of its own.
  Terminal(const ScratchDir& dir, const std::string& command, int columns = 80, int rows = 25);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// Keys as tmux names them ("Escape", "Up", "S-Up", "Enter", "y"...).
  void SendKeys(const std::vector<std::string>& keys);
  /// Literal text, character for character.
  void SendText(const std::string& text);
  /// The screen rows, trailing blanks removed.
  std::vector<std::string> Screen() const;
  std::string ScreenText() const;
  /// Every byte the program wrote to the terminal so far, escape sequences
  /// included: also texts that a later screen already cleared away.
  std::string Output() const;
  /// Waits until the program's output holds `text`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds deadline = kPatience) const;
  /// Waits until the screen shows `text` somewhere.
  bool WaitForText(const std::string& text, std::chrono::milliseconds deadline = kPatience) const;
  /// True once the program ended; its exit status then in ExitStatus().
  bool Exited() const;
  bool WaitForExit(std::chrono::milliseconds deadline = kPatience) const;
  int ExitStatus() const;
  /// The program's process id (0 when unknown).
  pid_t ProgramPid() const;
  /// The shell that runs the command in the pane (0 when unknown): the
  /// program is among its descendants.
  pid_t ShellPid() const;
  /// Closes the terminal under the program, as a hang-up.
  void HangUp();
  /// The terminal's line settings after the program ended, as `stty -a` shows them.
  std::string SttyAfterExit() const;

 private:
  std::string Tmux(const std::string& arguments) const;
  std::string socket_, status_, stty_, pidFile_, output_;
};

/// Answers the notice with "y", then the port and the operator prompts (an
/// empty name is just Enter); waits up to `deadline` for each of them.
::testing::AssertionResult LogIn(Terminal& terminal, const std::string& port = "1",
                                 const std::string& name = "Tess", std::chrono::milliseconds deadline = kPatience);
/// LogIn, then waits up to `startUp` for the menu's prompt; the program's
/// process id then in `pid`.
::testing::AssertionResult LogInToMenu(Terminal& terminal, pid_t& pid, const std::string& name = "Tess",
                                       std::chrono::milliseconds startUp = kStartUp);
/// Waits until the menu's first pass wrote the live values (the shovel
/// field): the menu then reads a key.
bool WaitForFirstPass(const Terminal& terminal, std::chrono::milliseconds deadline = kPatience);
/// Presses Esc until the program ended, at most `presses` times, waiting up
/// to `perPress` after each (one press for each wait or poll that holds the
/// program); true once it ended, at the latest `deadline` after the last.
bool EscapeUntilEnded(Terminal& terminal, int presses, std::chrono::milliseconds perPress,
                      std::chrono::milliseconds deadline = kPatience);

// Screens as Terminal::Screen gives them: rows in UTF-8, where the rule and
// the arrow glyphs take several bytes but one column.
/// The 1-based row of the first screen row holding `text`; 0 when none does.
int RowOf(const std::vector<std::string>& screen, const std::string& text);
/// Row `row` (1-based) of the screen; "" outside it.
std::string Row(const std::vector<std::string>& screen, int row);
/// The columns a row takes.
int Width(const std::string& row);
/// Columns first..last (1-based) of a row; blanks where the row is shorter.
std::string Columns(const std::string& row, int first, int last);
/// Columns first..last of the first row holding `label`; "" when none does.
std::string FieldOf(const std::vector<std::string>& screen, const std::string& label, int first, int last);

/// What the exit steps send, the ready polls left out: the reset, then "CQ".
inline const std::vector<std::string> kExitSteps = {"RS 1603", "ST 1600", "ST 1903", "ST 1902", "WR DM123 0", "CQ"};
/// The requests without the ready polls ("RD 2"), of which a wait takes as many as it needs.
std::vector<std::string> WithoutReadyPolls(std::vector<std::string> requests);

/// An end signal, named for a parameterised test.
struct EndSignal {
  const char* name;
  int number;
};
void PrintTo(const EndSignal& signal, std::ostream* out);

/// User plus system CPU seconds of a process, from /proc; negative when gone.
double CpuSeconds(pid_t pid);
/// The share of one core the process used over a window of wall time (a
/// measuring window, not a synchronisation); negative when it is gone.
double CpuShare(pid_t pid, std::chrono::milliseconds window);
/// True while the process is blocked waiting for terminal input without a
/// time-out: the program waits for the operator's next key. A key typed any
/// earlier may land in a wait of the running command instead.
bool WaitsForKey(pid_t pid);
/// True once the process has read everything typed on its terminal: no
/// byte waits in its standard input's queue.
bool ReadAllTyped(pid_t pid);
/// Types a menu key once the program waits for one, and waits until the
/// program has read it: a key typed next cannot reach the menu's old wait
/// and end up in the command's.
bool TypeMenuKey(Terminal& terminal, pid_t pid, const std::string& key);
/// The number shown right after `label` on the screen; -1 when not shown.
long ShownValue(const std::string& screen, const std::string& label);
/// A configuration word as the header shows it.
struct ShownWord {
  const char* label;
  long value;
};
/// The simulator's configuration words as its defaults give them.
inline constexpr ShownWord kTrueConfiguration[] = {
    {"Serial Number", 1234},   {"Carrousel Positions", 9}, {"Cassette Level", 21},
    {"Lift z-Offset", 300},    {"Lift Cassette dz", 150},  {"Cassette Pitch", 420},
    {"X-fer Station z", 2000}, {"X-fer Station dz", 120},
};
/// True once the process has ended (gone, or a zombie).
bool Gone(pid_t pid);

/// Starts a program with standard input from /dev/null and its output and
/// errors to the given files; -1 when it could not be started.
pid_t Spawn(std::vector<std::string> args, const std::string& outPath, const std::string& errPath);
/// Waits until a child started by Spawn ended and reaps it; its wait status
/// in `status`.
bool WaitForChild(pid_t pid, int& status, std::chrono::milliseconds deadline = kPatience);

/// A program run to its end without a terminal: its exit status (-1 when it
/// did not end in time or by a signal) and what it wrote.
struct Finished {
  int status = -1;
  std::string out, err;
};
/// Runs `command` (the program and its arguments; "/usr/bin/env" and
/// VAR=value words first for an environment of its own) to its end, its
/// output kept in files of `dir`.
Finished RunToEnd(const ScratchDir& dir, const std::vector<std::string>& command);

/// Paths of the binaries under test.
std::string ServiceBinary();
std::string SimulatorBinary();

/// The shell command that runs carousel-service with COM1 at `link`.
std::string ServiceCommand(const std::string& link);

}  // namespace e2e
