// The simulator's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/carousel_model.h"
#include "sim/controller.h"
#include "sim/server.h"

namespace sim {

struct SimOptions {
  std::string linkPath;    // symlink to the pty, e.g. for CAROUSEL_COM1
  std::string devicePath;  // serve on this serial port instead of a pty
  std::string tracePath;
  int tcpPort = -1;        // serve raw TCP on 127.0.0.1 (0: a free port); on Linux beside the pty
  ServeSettings serve;
  ModelSettings model;
  FaultSettings faults;
};

struct OptionsOutcome {
  enum class What { Run, Help, Version, Error };
  What what = What::Run;
  SimOptions options;
  std::string error;  // one line, for What::Error
};

/// The options from the arguments after the program name.
OptionsOutcome ParseOptions(const std::vector<std::string>& args);

/// Why the options cannot run where there is no pseudo-terminal (Windows,
/// where the simulator serves raw TCP only); none when they can.
std::optional<std::string> RefusalWithoutPseudoTerminal(const SimOptions& options);

/// The --help text.
std::string HelpText();

/// The --version line.
std::string VersionText();

}  // namespace sim
