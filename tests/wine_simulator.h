// carousel-sim.exe under wine, as a Windows technician runs it for training:
// raw TCP on a free port, in a console of its own (a tmux terminal), so that
// Ctrl+C reaches it as the console's control event.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace e2e {

class WineSimulator : public SimulatorTrace {
 public:
  /// Starts `exe` in the wine prefix with --tcp 0, its trace and log in
  /// `dir` (a folder of its own: its terminal's files are there too), plus `options`.
  WineSimulator(const ScratchDir& dir, const std::string& prefix, const std::string& exe,
                const std::vector<std::string>& options = {});

  /// True once its log named the address it serves.
  bool Started() const { return !url_.empty(); }
  /// "tcp://127.0.0.1:PORT", as its log names it.
  const std::string& Url() const { return url_; }
  /// What it printed on standard output.
  std::string Output() const;
  /// Presses Ctrl+C in its console; true once it ended, with its exit status in `status`.
  bool Interrupt(int& status);

 private:
  std::string out_;
  std::unique_ptr<Terminal> console_;
  std::string url_;
};

}  // namespace e2e
