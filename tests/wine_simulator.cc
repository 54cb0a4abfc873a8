/*
 * Launches the simulator under wine inside a tmux terminal, then polls its log until it names the
 * address it serves or the process exits. Output reads the redirected stdout file, and Interrupt
 * presses Ctrl+C there.
 */
#include "tests/wine_simulator.h"

#include "tests/wine_com_port.h"

namespace e2e {

namespace {

// Wine starts slowly on a loaded machine.
constexpr auto kWineStart = std::chrono::seconds(120);

}  // namespace

WineSimulator::WineSimulator(const ScratchDir& dir, const std::string& prefix, const std::string& exe,
                             const std::vector<std::string>& options)
    : SimulatorTrace(dir.File("trace.jsonl"), dir.File("sim.log")), out_(dir.File("sim.out")) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix) + " wine " +
                        Quote(exe) + " --tcp 0 --trace " + Quote(WindowsPath(TracePath()));
  for (const std::string& option : options) command += " " + Quote(option);
  command += " >" + Quote(out_) + " 2>" + Quote(dir.File("sim.log"));
  // A job of its own in the foreground: the terminal's interrupt reaches it.
  console_ = std::make_unique<Terminal>(dir, "bash -mc " + Quote(command), 80, 25);
  const std::string marker = "serving raw TCP on ";
  WaitUntil(
      [&] {
        const std::string log = Log();
        const std::size_t at = log.find(marker);
        const std::size_t end = at == std::string::npos ? at : log.find('\n', at);
        // If the marker is absent or its line is still unfinished, keep polling; stop once the
        // terminal exited, leaving url_ empty so Started() is false.
        if (end == std::string::npos) return console_->Exited();
        url_ = log.substr(at + marker.size(), end - at - marker.size());
        return true;
      },
      kWineStart);
}

std::string WineSimulator::Output() const { return ReadFile(out_); }

bool WineSimulator::Interrupt(int& status) {
  console_->SendKeys({"C-c"});
  // Returns false, leaving status untouched, when no exit comes within kPatience.
  if (!console_->WaitForExit(kPatience)) return false;
  status = console_->ExitStatus();
  return true;
}

}  // namespace e2e
