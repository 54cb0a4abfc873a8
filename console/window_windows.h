// The size of the console window the program is shown in.
#pragma once

#include <windows.h>

namespace console {

/// The columns of a console window that shows `window` of its screen buffer.
int WindowColumns(const SMALL_RECT& window);

/// The width of the console window that shows `output`; 0 when `output` is
/// not a console screen buffer (redirected, or no console at all).
int ConsoleColumns(HANDLE output);

/// True when `output` is a console screen buffer: false for a file, a pipe,
/// the null device or no handle at all (output that is redirected).
bool IsConsoleOutput(HANDLE output);

}  // namespace console
