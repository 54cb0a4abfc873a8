// The service log's file and process services on Windows. Paths, names and
// the environment are UTF-16 to the system and UTF-8 to the log.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "servicelog/log_platform.h"
#include "servicelog/log_platform_windows.h"
#include "runtime/utf16_windows.h"

namespace servicelog {

using runtime::Utf16FromUtf8;
using runtime::Utf8FromUtf16;

namespace {

/// The error number for a system error code: EEXIST where the writer asks
/// for it, the negated code otherwise (ErrorText knows both).
int SystemError(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return EIO;  // a call failed without saying why: still a failure
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return -static_cast<int>(code);
  }
}

int LastError() { return SystemError(GetLastError()); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::wstring sid;
  std::string buffer(size, '\0');
  LPWSTR text = nullptr;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  const DWORD error = GetLastError();
  CloseHandle(token);
  SetLastError(error);
  return sid;
}

/// The private descriptor as security attributes for a new file or folder.
class PrivateSecurity {
 public:
  explicit PrivateSecurity(bool folder) {
    const std::wstring sddl = PrivateSddl(folder);
    if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                              &descriptor_, nullptr)) {
      error_ = LastError();
      descriptor_ = nullptr;
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
    error_ = 0;
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  /// 0 when the descriptor is ready.
  int Error() const { return error_; }
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
  int error_ = EACCES;
};

HANDLE FileHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::wstring PrivateSddl(bool folder) {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return {};
  // Protected: nothing inherited from above. Folders hand the entry down.
  return std::wstring(L"D:P(A;") + (folder ? L"OICI" : L"") + L";FA;;;" + sid + L")";
}

Environment ProcessEnvironment() {
  return [](const char* name) -> const char* {
    // The values live as long as the process: callers keep the pointer for a while.
    static std::mutex mutex;
    static std::list<std::string> values;
    const std::wstring wideName = Utf16FromUtf8(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return nullptr;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length >= size) return nullptr;  // changed in between
    value.resize(length);
    const std::lock_guard<std::mutex> lock(mutex);
    return values.emplace_back(Utf8FromUtf16(value)).c_str();
  };
}

std::string PlatformStateFolder(const Environment& environment) {
  if (const char* local = environment("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    return JoinPath(local, "carousel-service");
  }
  return {};
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !IsSeparator(path.back())) path += '\\';
  return path + std::string(name);
}

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (GetUserNameW(name, &size) && size > 0) return Utf8FromUtf16(std::wstring_view(name, size - 1));
  if (const char* user = ProcessEnvironment()("USERNAME"); user != nullptr) return user;
  return {};
}

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return Utf8FromUtf16(std::wstring_view(name, size));
  size = 256;
  if (GetComputerNameW(name, &size)) return Utf8FromUtf16(std::wstring_view(name, size));
  return {};
}

LocalTime ToLocalTime(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  char date[32], stamp[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
  // The runtime's %z is a zone name here: the offset is the local time read as UTC, less the moment.
  std::tm asUtc = local;
  const long long offset = static_cast<long long>(_mkgmtime(&asUtc) - moment);
  const long long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[8];
  std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return {std::string(date) + zone, stamp};
}

int MakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  const DWORD attributes = GetFileAttributesW(Utf16FromUtf8(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = path.substr(0, slash);
    // A drive ("C:") or the server part of a share ("\\server") is not made.
    const bool drive = parent.size() == 2 && parent[1] == ':';
    const bool server = parent.find_first_not_of("\\/") == 2 && parent.find_first_of("\\/", 2) == std::string::npos;
    if (!drive && !server && parent.find_first_not_of("\\/") != std::string::npos) {
      if (const int error = MakeFolders(parent); error != 0) return error;
    }
  }
  PrivateSecurity security(true);
  if (security.Error() != 0) return security.Error();
  if (!CreateDirectoryW(Utf16FromUtf8(path).c_str(), security.Attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return LastError();
  }
  return 0;
}

int CreatePrivateFile(const std::string& path, int& fd) {
  fd = -1;
  PrivateSecurity security(false);
  if (security.Error() != 0) return security.Error();
  // Append-only, like O_APPEND; others may read it, and it may be renamed while open.
  const HANDLE file = CreateFileW(Utf16FromUtf8(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, security.Attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND);
  if (fd < 0) {
    CloseHandle(file);
    DeleteFileW(Utf16FromUtf8(path).c_str());
    return EMFILE;
  }
  return 0;
}

int WriteWhole(int fd, std::string_view bytes) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return LastError();
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(written);
  }
  return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name is refused.
  if (!MoveFileExW(Utf16FromUtf8(from).c_str(), Utf16FromUtf8(to).c_str(), 0)) return LastError();
  return 0;
}

void CloseFile(int fd) {
  if (fd >= 0) _close(fd);
}

std::vector<std::string> ListLogFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Utf16FromUtf8(JoinPath(folder, "*.jsonl")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // The pattern also matches short names: check the long one.
    const std::string name = Utf8FromUtf16(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.size() > 6 &&
        name.compare(name.size() - 6, 6, ".jsonl") == 0) {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::string ReadWholeFile(const std::string& path, int& error) {
  error = 0;
  const HANDLE file = CreateFileW(Utf16FromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return {};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      error = LastError();
      break;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  CloseHandle(file);
  return text;
}

std::string ErrorText(int error) {
  if (error >= 0) return std::strerror(error);
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(-error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // One line, without the system's full stop, like strerror.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                               message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(-error);
  return Utf8FromUtf16(message);
}

}  // namespace servicelog
