// The ports files on Windows: %APPDATA%\carousel-service\ports for the user,
// %ProgramData%\carousel-service\ports for the machine.
#include <windows.h>

#include <cerrno>

#include "runtime/utf16_windows.h"
#include "serial/mapping/port_mapping.h"
#include "serial/mapping/ports_file.h"

namespace serial {

namespace {

/// The errno closest to a failed open's Windows error.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return -static_cast<int>(error);
  }
}

}  // namespace

int ReadSmallRegularFile(const std::string& path, std::size_t most, std::string& text) {
  text.clear();
  const std::wstring wide = runtime::Utf16FromUtf8(path);
  // Looked at before it is opened, the name itself and not what a link leads
  // to: opening a device is an act of its own, which reading a file must
  // never be. A link is refused, as what it leads to cannot be known
  // without opening it.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOf(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if ((attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return EINVAL;
  // A link put under the name meanwhile is opened as itself, never followed.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
  // A pipe or a device under the name is not a ports file.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return EINVAL;
  }
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      text.clear();
      return -static_cast<int>(error);
    }
    if (got == 0) break;
    if (text.size() + got > most) {
      CloseHandle(file);
      text.clear();
      return EFBIG;
    }
    text.append(buffer, got);
  }
  CloseHandle(file);
  return 0;
}

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const std::wstring wideName = runtime::Utf16FromUtf8(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return runtime::Utf8FromUtf16(value);
  };
}

PortsFileLocations PlatformPortsFiles(const EnvironmentLookup& environment) {
  PortsFileLocations locations;
  if (const std::optional<std::string> roaming = environment("APPDATA"); roaming && !roaming->empty()) {
    locations.user = *roaming + "\\carousel-service\\ports";
  }
  if (const std::optional<std::string> common = environment("ProgramData"); common && !common->empty()) {
    locations.machine = *common + "\\carousel-service\\ports";
  }
  return locations;
}

}  // namespace serial
