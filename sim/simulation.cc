/*
 * Wires up one simulator run around a line opened elsewhere. TakeCommandLine turns the parse
 * outcome into options or an exit status, and OpenTrace opens the optional trace file. Simulation
 * then builds the log, model and controller, which live across every Server that Serve creates. A
 * carousel's state therefore carries from one program run to the next.
 */
#include "sim/simulation.h"

#include <iostream>

#include "sim/server.h"

namespace sim {

int Fail(const std::string& message, int status) {
  std::cerr << "carousel-sim: " << message << std::endl;
  return status;
}

std::optional<SimOptions> TakeCommandLine(const std::vector<std::string>& args, int& status) {
  OptionsOutcome parsed = ParseOptions(args);
  // Help and version exit with 0; only a usage error sets 2, through Fail.
  status = 0;
  switch (parsed.what) {
    case OptionsOutcome::What::Help:
      std::cout << HelpText() << std::flush;
      return std::nullopt;
    case OptionsOutcome::What::Version:
      std::cout << VersionText() << std::flush;
      return std::nullopt;
    case OptionsOutcome::What::Error:
      status = Fail(parsed.error, 2);
      return std::nullopt;
    case OptionsOutcome::What::Run:
      break;
  }
  return std::move(parsed.options);
}

bool OpenTrace(const SimOptions& options, std::ofstream& trace) {
  if (options.tracePath.empty()) return true;
  // Binary: the same lines, ended by LF, on every system.
  trace.open(options.tracePath, std::ios::out | std::ios::trunc | std::ios::binary);
  // Nothing is thrown; a stream that failed to open is reported and gives false, so the caller can
  // exit with status 1.
  if (trace) return true;
  Fail("cannot write the trace " + options.tracePath, 1);
  return false;
}

// controller_ takes model_, which is declared and built before it. options_ keeps a reference, so
// the options must outlive the Simulation.
Simulation::Simulation(const SimOptions& options, std::ofstream& trace)
    : options_(options),
      log_(std::cerr, trace.is_open() ? &trace : nullptr),
      model_(options.model),
      controller_(model_, options.faults) {}

void Simulation::Serve(ServedLine& line) {
  Server server(line, model_, controller_, log_, options_.serve);
  server.Run();
  // Read once Run has returned, when the count is final; the note names dropped requests only when
  // there were some.
  const uint64_t dropped = server.DroppedRequests();
  log_.Note("stopped after " + std::to_string(controller_.Requests()) + " requests, " +
            std::to_string(model_.Collisions()) + " collisions" +
            (dropped == 0 ? "" : ", " + std::to_string(dropped) + " requests dropped at a full queue"));
}

}  // namespace sim
