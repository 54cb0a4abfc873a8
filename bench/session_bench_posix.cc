// The whole program against carousel-sim in a real terminal: how long the
// start-up takes from the operator's last Enter to the first live values, how
// much CPU the program burns in an idle menu and in a turn test, and its peak
// memory.
//
// Prints figures and asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats_posix.h"
#include "tests/e2e_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  int seconds = 10;
  std::string traceCopy;  // where to keep the simulator's trace, if anywhere
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      options.seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
      options.traceCopy = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_session [--seconds N] [--trace FILE]\n");
      return false;
    }
  }
  return options.seconds > 0;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// The row of the screen that holds `label`, or empty.
std::string RowWith(const std::vector<std::string>& screen, const std::string& label) {
  for (const std::string& row : screen) {
    if (row.find(label) != std::string::npos) return row;
  }
  return "";
}

/// The menu stands and the lift field (columns 30 to 34) shows a number.
bool ShowsLiveValues(const e2e::Terminal& terminal) {
  const std::vector<std::string> screen = terminal.Screen();
  if (RowWith(screen, "Please select now >").empty()) return false;
  const std::string lift = RowWith(screen, "Actual Lift Position");
  if (lift.size() < 30) return false;
  const std::string field = lift.substr(29, 5);
  return field.find_first_of("0123456789") != std::string::npos;
}

/// The menu echoes the last key at its prompt once the command has ended.
bool PromptEchoes(const e2e::Terminal& terminal, char key) {
  const std::string prompt = RowWith(terminal.Screen(), "Please select now >");
  return !prompt.empty() && prompt.back() == key;
}

/// The simulator's times of the first `count` requests of its trace, in seconds.
std::vector<double> RequestTimes(const e2e::Simulator& sim, std::size_t count) {
  std::vector<double> times;
  for (const std::string& line : sim.Trace()) {
    if (times.size() == count) break;
    if (line.find("\"request\"") == std::string::npos) continue;
    times.push_back(std::atof(line.c_str() + line.find(':') + 1));  // {"t":<seconds>,...
  }
  return times;
}

/// Time between the first and the last of the requests, and the part of it
/// spent in pauses longer than any one transaction: the program's own waits.
struct Traffic {
  double span = 0, pauses = 0;
};

Traffic TrafficOf(const std::vector<double>& times) {
  constexpr double kLongestTransaction = 0.030;
  Traffic traffic;
  if (times.size() < 2) return traffic;
  traffic.span = times.back() - times.front();
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double gap = times[i] - times[i - 1];
    if (gap > kLongestTransaction) traffic.pauses += gap;
  }
  return traffic;
}

/// CPU of both processes over one stretch of wall time.
class Window {
 public:
  Window(pid_t programPid, pid_t simPid) : program_(programPid), sim_(simPid) { Begin(); }
  void Begin() {
    start_ = Clock::now();
    program0_ = bench::CpuSeconds(program_).value_or(0);
    sim0_ = bench::CpuSeconds(sim_).value_or(0);
  }
  void End() {
    const double wall = Since(start_);
    program = {bench::CpuSeconds(program_).value_or(0) - program0_, wall};
    sim = {bench::CpuSeconds(sim_).value_or(0) - sim0_, wall};
  }
  bench::CpuWindow program, sim;

 private:
  pid_t program_, sim_;
  Clock::time_point start_;
  double program0_ = 0, sim0_ = 0;
};

int Fail(const char* what, const e2e::Terminal& terminal, const e2e::Simulator& sim) {
  std::fprintf(stderr, "bench_session: %s\n--- screen ---\n%s--- simulator log ---\n%s", what,
               terminal.ScreenText().c_str(), sim.Log().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;

  e2e::ScratchDir dir;
  e2e::Simulator sim(dir);
  if (!sim.Started()) {
    std::fprintf(stderr, "carousel-sim did not start:\n%s", sim.Log().c_str());
    return 1;
  }
  e2e::Terminal terminal(dir, e2e::ServiceCommand(sim.Link()));

  if (!terminal.WaitForText("[Y]es")) return Fail("no safety notice", terminal, sim);
  terminal.SendText("y");
  if (!terminal.WaitForText("Enter Port Number")) return Fail("no port prompt", terminal, sim);
  terminal.SendText("1");
  terminal.SendKeys({"Enter"});
  if (!terminal.WaitForText("Enter Operator Name")) return Fail("no operator prompt", terminal, sim);
  terminal.SendText("bench");
  // The port opens after the name: its Enter starts everything the link does.
  const auto entered = Clock::now();
  terminal.SendKeys({"Enter"});
  if (!e2e::WaitUntil([&] { return ShowsLiveValues(terminal); }, 30s)) {
    return Fail("no live values", terminal, sim);
  }
  const double startUp = Since(entered);
  const std::size_t startUpRequests = sim.Requests().size();
  const Traffic startUpTraffic = TrafficOf(RequestTimes(sim, startUpRequests));

  const pid_t program = terminal.ProgramPid();
  if (program <= 0) return Fail("program's pid not found", terminal, sim);
  const auto wait = std::chrono::seconds(options.seconds);

  // Idle: the menu waits for a key.
  Window idle(program, sim.Pid());
  const std::size_t idleRequests0 = sim.Requests().size();
  std::this_thread::sleep_for(wait);
  idle.End();
  const std::size_t idleRequests = sim.Requests().size() - idleRequests0;

  // Turn test: from the key N until the menu is back after the stop key.
  const std::size_t turnRequests0 = sim.Requests().size();
  Window turn(program, sim.Pid());
  terminal.SendText("N");
  std::this_thread::sleep_for(wait);
  const auto stopKey = Clock::now();
  terminal.SendText("x");
  if (!e2e::WaitUntil([&] { return PromptEchoes(terminal, 'N'); }, 30s)) {
    return Fail("turn test did not stop", terminal, sim);
  }
  const double stopLatency = Since(stopKey);
  turn.End();
  int turnMoves = 0;
  const std::vector<std::string> requests = sim.Requests();
  for (std::size_t i = turnRequests0; i < requests.size(); ++i) {
    turnMoves += requests[i] == "ST 1702" || requests[i] == "RS 1702";
  }
  const std::size_t turnRequests = requests.size() - turnRequests0;

  // Esc ends the session; the last VmHWM read before the process is gone is its peak.
  std::optional<long> peak = bench::PeakRssKiB(program);
  terminal.SendKeys({"Escape"});
  e2e::WaitUntil(
      [&] {
        const std::optional<long> now = bench::PeakRssKiB(program);
        if (now) peak = now;
        return !now.has_value();
      },
      30s);
  const bool ended = terminal.WaitForExit();

  std::printf("Session against carousel-sim (defaults: 9600 baud pacing, scan 3 ms), in tmux\n");
  std::printf("%-44s %10.3f s  (%zu requests)\n", "start-up: operator name Enter -> live menu", startUp,
              startUpRequests);
  std::printf("%-44s %10.3f s  (%.3f s of it in the program's waits)\n", "  first to last start-up request",
              startUpTraffic.span, startUpTraffic.pauses);
  std::printf("%-44s %9.2f %%  (%.2f s CPU in %.1f s, %zu requests)\n", "idle menu: carousel-service CPU",
              idle.program.Percent(), idle.program.cpuSeconds, idle.program.wallSeconds, idleRequests);
  std::printf("%-44s %9.2f %%\n", "idle menu: carousel-sim CPU", idle.sim.Percent());
  std::printf("%-44s %9.2f %%  (%.2f s CPU in %.1f s, %zu requests, %d turn moves)\n",
              "turn test: carousel-service CPU", turn.program.Percent(), turn.program.cpuSeconds,
              turn.program.wallSeconds, turnRequests, turnMoves);
  std::printf("%-44s %9.2f %%\n", "turn test: carousel-sim CPU", turn.sim.Percent());
  std::printf("%-44s %10.3f s\n", "turn test: stop key -> menu back", stopLatency);
  std::printf("%-44s %10ld KiB\n", "carousel-service peak RSS (VmHWM)", peak.value_or(-1));
  std::printf("%-44s %10s\n", "session ended on Esc",
              ended ? ("exit " + std::to_string(terminal.ExitStatus())).c_str() : "no");
  if (!options.traceCopy.empty()) {
    std::ofstream(options.traceCopy, std::ios::binary) << e2e::ReadFile(dir.File("trace.jsonl"));
  }
  std::printf("CPU share is of one core, from utime+stime in /proc/<pid>/stat (%ld ticks a second)\n",
              sysconf(_SC_CLK_TCK));
  return 0;
}
