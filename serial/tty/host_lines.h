// The host system's own serial lines, as one name for the code that works
// on every system: termios on POSIX, the communications API on Windows.
#pragma once

#ifdef _WIN32
#include "serial/tty/port_windows.h"
namespace serial {
using HostLines = WindowsDevice;
}  // namespace serial
#else
#include "serial/tty/termios_device_posix.h"
namespace serial {
using HostLines = TermiosDevice;
}  // namespace serial
#endif
