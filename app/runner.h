// carousel-service's run, written once for every platform: the command line
// answered, or the operator's session on the platform's console and lines.
#pragma once

#include "app/platform.h"

namespace app {

/// Runs carousel-service on `platform` with the command line `argv` (UTF-8,
/// the program's name first); the exit status.
int RunProgram(Platform& platform, int argc, char** argv);

}  // namespace app
