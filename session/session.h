// One operator session from the safety notice to "CQ".
#pragma once

#include "console/clock.h"
#include "console/console.h"
#include "serial/port.h"

namespace session {

/// Exit status when the port number typed was not a number.
inline constexpr int kInvalidNumericInput = 106;

/// Runs the whole session on the given console, clock and serial devices;
/// returns the process's exit status.
int RunSession(console::Console& console, console::Clock& clock, serial::Device& device);

}  // namespace session
