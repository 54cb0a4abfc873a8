#include "console/window_windows.h"

namespace console {

int WindowColumns(const SMALL_RECT& window) { return window.Right >= window.Left ? window.Right - window.Left + 1 : 0; }

int ConsoleColumns(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info)) return 0;
  // The window, not the buffer: the buffer is often far wider than what shows.
  return WindowColumns(info.srWindow);
}

bool IsConsoleOutput(HANDLE output) {
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0;
}

}  // namespace console
