// Standard streams on Windows: a console window is written in UTF-16, so
// that names beyond ASCII show whatever its code page; a file or a pipe gets
// the UTF-8 bytes, with no CR added before each LF.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "app/command_line.h"
#include "runtime/utf16_windows.h"

namespace app {

void PrintText(std::FILE* stream, std::string_view utf8) {
  std::fflush(stream);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) && !utf8.empty()) {
    const std::wstring wide = runtime::Utf16FromUtf8(utf8);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  _setmode(_fileno(stream), _O_BINARY);
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

}  // namespace app
