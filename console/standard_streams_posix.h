// The process's standard descriptors, set up before anything else opens one.
#pragma once

namespace console {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so a
/// descriptor opened later (the signal pipe, the serial line) never takes
/// the place of standard input or output.
void OpenNullOnClosedStandardFds();

}  // namespace console
