// The host system's own serial lines, as one name for the code that works
// on every system: termios on POSIX, the communications API on Windows.
#pragma once

#ifdef _WIN32
#include "serial/windows_port.h"
namespace serial {
using HostLines = WindowsDevice;
}  // namespace serial
#else
#include "serial/termios_device.h"
namespace serial {
using HostLines = TermiosDevice;
}  // namespace serial
#endif
