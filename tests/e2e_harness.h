// End-to-end harness: the real carousel-sim on a pseudo-terminal and the real
// carousel-service in a real terminal emulator (tmux), driven like a user.
//
// Every wait is a condition polled with a generous deadline; nothing relies on
// a fixed sleep.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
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

/// Polls `done` until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 15s);

std::string ReadFile(const std::string& path);

/// carousel-sim serving on a pseudo-terminal reachable at Link().
class Simulator {
 public:
  /// Starts the simulator with its trace, log and link in `dir`, plus `options`.
  Simulator(const ScratchDir& dir, std::vector<std::string> options = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool Started() const { return started_; }
  const std::string& Link() const { return link_; }
  /// The JSON lines of the trace written so far.
  std::vector<std::string> Trace() const;
  /// The requests of the trace, in order.
  std::vector<std::string> Requests() const;
  /// Waits until `request` is the last request in the trace: the trace line
  /// is written just after the reply, so it may lag behind the program.
  bool WaitForLastRequest(const std::string& request, std::chrono::milliseconds deadline = 5s) const;
  /// One request of the trace with the reply the simulator gave.
  struct Exchange {
    std::string request, reply;
  };
  /// The requests of the trace with their replies, in order.
  std::vector<Exchange> Exchanges() const;
  std::string Log() const;
  /// Collision faults recorded in the trace.
  int Collisions() const;
  /// Stops the simulator as a device that vanishes (SIGKILL: no clean-up).
  void Kill();
  pid_t Pid() const { return pid_; }

 private:
  std::string link_, trace_, log_;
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
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds deadline = 15s) const;
  /// Waits until the screen shows `text` somewhere.
  bool WaitForText(const std::string& text, std::chrono::milliseconds deadline = 15s) const;
  /// True once the program ended; its exit status then in ExitStatus().
  bool Exited() const;
  bool WaitForExit(std::chrono::milliseconds deadline = 15s) const;
  int ExitStatus() const;
  /// The program's process id (0 when unknown).
  pid_t ProgramPid() const;
  /// Closes the terminal under the program, as a hang-up.
  void HangUp();
  /// The terminal's line settings after the program ended, as `stty -a` shows them.
  std::string SttyAfterExit() const;

 private:
  std::string Tmux(const std::string& arguments) const;
  std::string socket_, status_, stty_, pidFile_, output_;
};

/// Paths of the binaries under test.
std::string ServiceBinary();
std::string SimulatorBinary();

/// The shell command that runs carousel-service with COM1 at `link`.
std::string ServiceCommand(const std::string& link);

}  // namespace e2e
