// --check N: the platform's console, clock and lines around the check, its
// service log, and its result on standard output.
#pragma once

#include "app/command_line.h"
#include "app/platform.h"

namespace app {

/// Checks the controller on COM port `port` (1 to 9) on `platform`; prints
/// the result as text, or as one JSON document when `json`; the exit status.
/// Its log records `labels`.
int RunCheckCommand(Platform& platform, int port, bool json, const SessionLabels& labels);

}  // namespace app
