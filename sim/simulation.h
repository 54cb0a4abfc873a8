// What carousel-sim does on every system around the line its platform
// opens: the command line, the trace, the log, and the carousel served until
// the stop.
#pragma once

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/carousel_model.h"
#include "sim/controller.h"
#include "sim/event_log.h"
#include "sim/options.h"
#include "sim/served_line.h"

namespace sim {

/// Writes "carousel-sim: MESSAGE" on standard error; returns `status`.
int Fail(const std::string& message, int status);

/// The options of a run from the arguments after the program's name. --help,
/// --version and a usage error are answered here: none then, and the exit
/// status in `status`.
std::optional<SimOptions> TakeCommandLine(const std::vector<std::string>& args, int& status);

/// Opens the trace the options ask for (none: nothing to open); false, with
/// the refusal written, when it cannot be written.
bool OpenTrace(const SimOptions& options, std::ofstream& trace);

/// The log and the carousel of one run of the simulator.
class Simulation {
 public:
  /// The log goes to standard error; `trace` may be closed: no trace.
  Simulation(const SimOptions& options, std::ofstream& trace);

  /// One line of the log.
  void Note(std::string_view line) { log_.Note(line); }
  /// Serves one program after another on the line until its stop, then
  /// logs how many requests and collisions there were.
  void Serve(ServedLine& line);

 private:
  const SimOptions& options_;
  EventLog log_;
  CarouselModel model_;
  Controller controller_;
};

}  // namespace sim
