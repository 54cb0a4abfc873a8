// Whether the host's end of a pseudo-terminal is set the way the
// controller's line is (see LineCheck).
#pragma once

#include <termios.h>

#include "sim/served_line.h"

namespace sim {

LineCheck CheckLineSettings(const termios& settings);

}  // namespace sim
