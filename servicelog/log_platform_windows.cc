// The service log's file and process services on Windows. Paths, names and
// the environment are UTF-16 to the system and UTF-8 to the log. SHA-256 and
// random bytes come from the system's BCrypt.
#include <windows.h>
#include <bcrypt.h>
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
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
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

/// The byte a writer locks: beyond the end of any log.
OVERLAPPED WriterLockPlace() {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x7FFFFFFF;
  return at;
}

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

std::string PlatformConfigFolder(const Environment& environment) {
  if (const char* roaming = environment("APPDATA"); roaming != nullptr && *roaming != '\0') {
    return JoinPath(roaming, "carousel-service");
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
  // Written at its end, which only this handle moves (a line that could not
  // be written whole is cut back); others may read it, and it may be renamed
  // while open.
  const HANDLE file = CreateFileW(Utf16FromUtf8(path).c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, security.Attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND);
  if (fd < 0) {
    CloseHandle(file);
    DeleteFileW(Utf16FromUtf8(path).c_str());
    return EMFILE;
  }
  // Held while the log is written, far beyond any end the file will have,
  // so that it keeps no reader from the lines.
  OVERLAPPED at = WriterLockPlace();
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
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

int SyncFile(int fd) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  return FlushFileBuffers(file) ? 0 : LastError();
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name is refused.
  if (!MoveFileExW(Utf16FromUtf8(from).c_str(), Utf16FromUtf8(to).c_str(), 0)) return LastError();
  return 0;
}

int RemoveFile(const std::string& path) { return DeleteFileW(Utf16FromUtf8(path).c_str()) ? 0 : LastError(); }

int CutBack(int fd, uint64_t size) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return LastError();
  return 0;
}

int ReserveSpace(int fd, uint64_t end) {
  const HANDLE file = FileHandle(fd);
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  // Clusters beyond the end of the file; its size stays as it is.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(end);
  if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return LastError();
  return 0;
}

bool IsDiskFull(int error) {
  constexpr int kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers lack
  return error == ENOSPC || error == EFBIG || error == -kDiskQuotaExceeded;
}

void CloseFile(int fd) {
  if (fd >= 0) _close(fd);
}

std::vector<std::string> ListLogFiles(const std::string& folder, int64_t* /*othersFiles*/) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Utf16FromUtf8(JoinPath(folder, "*.jsonl")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  do {
    // The pattern also matches short names: check the long one. A link is
    // not followed to whatever it names.
    const std::string name = Utf8FromUtf16(found.cFileName);
    if ((found.dwFileAttributes & kNotAFile) == 0 && name.size() > 6 &&
        name.compare(name.size() - 6, 6, ".jsonl") == 0) {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::string WhyNotWriteLogsIn(const std::string& folder) {
  // The folders the log makes carry an access list for the user alone; the
  // access lists of others' folders are not judged here. A link or junction
  // on the way could lead the log anywhere.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = folder.find_first_of("\\/", end + 1);
    const std::string path = folder.substr(0, end);
    const bool drive = path.size() == 2 && path[1] == ':';
    if (drive || path.find_first_not_of("\\/") == std::string::npos || path.find_first_not_of("\\/") == 2) continue;
    const DWORD attributes = GetFileAttributesW(Utf16FromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};  // made for the user alone
      return path + ": " + ErrorText(SystemError(error));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return path + " is not a folder";
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return path + " is a link";
  }
  return {};
}

FolderForReading CheckFolderForReading(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(Utf16FromUtf8(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {ErrorText(LastError()), {}};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {"it is not a folder", {}};
  return {};
}

LogInput::~LogInput() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string LogInput::Open(const std::string& path, bool ownedOnly) {
  // A device name (COM1, \\.\COM1, NUL) is never opened: opening a serial
  // line acts on it. Its full name lies in the device namespace.
  const std::wstring wide = Utf16FromUtf8(path);
  wchar_t full[1024];
  const DWORD length = GetFullPathNameW(wide.c_str(), 1024, full, nullptr);
  if (length == 0 || length >= 1024) return ErrorText(LastError());
  if (std::wstring_view(full, length).rfind(L"\\\\.\\", 0) == 0) return "it is a device, not a regular file";
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorText(LastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder, not a log file";
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "it is a device, not a regular file";
  if (ownedOnly && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | (ownedOnly ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrorText(LastError());
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return "it is not a regular file";
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return {};
}

bool LogInput::BeingWritten() const {
  if (handle_ == -1) return false;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at = WriterLockPlace();
  if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return GetLastError() == ERROR_LOCK_VIOLATION;
  at = WriterLockPlace();
  UnlockFileEx(file, 0, 1, 0, &at);
  return false;
}

uint64_t LogInput::Size() const {
  LARGE_INTEGER size{};
  if (handle_ == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool LogInput::Seek(uint64_t offset) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  return handle_ != -1 && SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), at, nullptr, FILE_BEGIN);
}

std::string LogInput::OthersMayRead() const { return {}; }

std::size_t LogInput::Read(char* buffer, std::size_t size, int& error) {
  error = 0;
  if (handle_ == -1) {
    error = EBADF;
    return 0;
  }
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, chunk, &got, nullptr)) {
    error = LastError();
    return 0;
  }
  return got;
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


namespace {

BCRYPT_ALG_HANDLE Sha256Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return algorithm;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string object;
  bool ok = false;

  State() { Begin(); }
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
  void Begin() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
    ok = false;
    const BCRYPT_ALG_HANDLE algorithm = Sha256Algorithm();
    if (algorithm == nullptr) return;
    DWORD size = 0, got = 0;
    if (BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size, &got, 0) != 0) {
      return;
    }
    object.assign(size, '\0');
    ok = BCryptCreateHash(algorithm, &hash, reinterpret_cast<PUCHAR>(object.data()), size, nullptr, 0, 0) == 0;
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

bool Sha256::Ok() const { return state_->ok; }

void Sha256::Add(std::string_view bytes) {
  while (state_->ok && !bytes.empty()) {
    const ULONG chunk = static_cast<ULONG>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
    state_->ok = BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0) == 0;
    bytes.remove_prefix(chunk);
  }
}

Sha256::Digest Sha256::Finish() {
  Digest digest{};
  if (!state_->ok || BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0) {
    state_->ok = false;
    return Digest{};
  }
  state_->Begin();
  return digest;
}

bool RandomBytes(uint8_t* out, std::size_t count) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace servicelog
