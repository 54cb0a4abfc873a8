// --check N on this platform: the real console, clock and lines around the
// check, its service log, and its result on standard output.
#pragma once

namespace app {

/// Checks the controller on COM port `port` (1 to 9); prints the result as
/// text, or as one JSON document when `json`; the exit status.
int RunCheckCommand(int port, bool json);

}  // namespace app
