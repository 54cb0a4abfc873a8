// What the service log needs of the operating system: where logs live, who
// and where the run is, and files written a whole line at a time.
//
// File operations report an error number (0 on success) and never throw:
// an errno, on Windows also the negated system error code where no errno
// fits. Paths and names are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace servicelog {

/// Looks up an environment variable (UTF-8); null when it is not set.
using Environment = std::function<const char*(const char*)>;
/// The process's environment.
Environment ProcessEnvironment();

/// `folder` and `name` with this platform's separator between them.
std::string JoinPath(std::string_view folder, std::string_view name);

/// Where the logs go: CAROUSEL_LOG_DIR when set ("off": no log), else the
/// platform's per-user state folder.
struct LogFolder {
  bool off = false;
  std::string path;  // empty when no folder could be named
};
LogFolder ChooseLogFolder(const Environment& environment);
/// The per-user state folder of this platform with "carousel-service" in it;
/// empty when the environment does not name one.
std::string PlatformStateFolder(const Environment& environment);
/// The user's configuration folder of this platform with "carousel-service"
/// in it ($XDG_CONFIG_HOME, else ~/.config; %APPDATA% on Windows), where the
/// signing key lives; empty when the environment does not name one.
std::string PlatformConfigFolder(const Environment& environment);

std::string UserName();
std::string HostName();

/// A moment as the log writes it.
struct LocalTime {
  std::string iso;    // 2026-12-12T17:50:08+01:00
  std::string stamp;  // 2026-12-12T17-50-08, for file names
};
LocalTime ToLocalTime(std::time_t moment);

/// Makes the folder and its parents (for the user alone, where they are new).
int MakeFolders(const std::string& path);
/// Creates a new file readable and writable by its owner only; fails with
/// EEXIST when the name is taken. `fd` is a C runtime file descriptor. The
/// file stays locked while it is open, so a reader can tell a log still
/// being written from one cut short (LogInput::BeingWritten).
int CreatePrivateFile(const std::string& path, int& fd);
/// Writes all bytes with as few system calls as the file allows.
int WriteWhole(int fd, std::string_view bytes);
/// Puts what was written on the disk before it returns.
int SyncFile(int fd);
/// Renames a file unless the new name is taken.
int RenameNoReplace(const std::string& from, const std::string& to);
/// Removes a file (closed first, for Windows' sake).
int RemoveFile(const std::string& path);
/// Cuts a file back to `size` bytes (the end of its last whole line).
int CutBack(int fd, uint64_t size);
/// Reserves disk space for the file up to `end` without growing it, so that
/// lines up to there can be written however full the disk gets. ENOSPC when
/// the disk is full; another error when the file system cannot reserve.
int ReserveSpace(int fd, uint64_t end);
/// True for the errors of a disk that is full or a file that may not grow.
bool IsDiskFull(int error);
void CloseFile(int fd);

/// The names (not paths) of the ".jsonl" files in a folder that are regular
/// files of the user's own: a name planted by someone else (a FIFO, a link to
/// a device, another user's file) is not a log of this user's. Other users'
/// regular files are counted in `othersFiles` when it is given.
std::vector<std::string> ListLogFiles(const std::string& folder, int64_t* othersFiles = nullptr);

/// Why no log may be written into `folder`; empty when one may. The way to
/// it must be one that no one else can change, as ssh asks of its files:
/// every folder on it, and every link, belongs to the user or to the
/// administrator; no one else may write to a folder on the way unless its
/// sticky bit keeps them from removing or renaming what is not theirs; and no
/// one else may write to the log folder itself. A group of the user's own
/// (the user's primary group, named after the user, without other members)
/// is no one else. Folders still missing are not judged: they are made for
/// the user alone. The reason names the folder and who may write to it.
std::string WhyNotWriteLogsIn(const std::string& folder);

/// Whether logs may be read from `folder`. Refused (`refused` says why) when
/// it is no folder, or when anyone may write to it without the sticky bit: a
/// log there could be swapped for another. Reading is not writing: a folder
/// that the group or another owner may write to is read, and `note` says who
/// may, for the report to say.
struct FolderForReading {
  std::string refused, note;
};
FolderForReading CheckFolderForReading(const std::string& folder);

/// A log file opened for reading: regular files only, never a FIFO, a device
/// or a folder; with `ownedOnly` (a file picked from a folder) also no
/// symbolic link and only the user's own. Reads never block for long.
class LogInput {
 public:
  LogInput() = default;
  ~LogInput();
  LogInput(const LogInput&) = delete;
  LogInput& operator=(const LogInput&) = delete;
  /// Opens `path`; empty on success, else why not (one phrase).
  std::string Open(const std::string& path, bool ownedOnly);
  /// Reads up to `size` bytes; 0 at the end; errno in `error`.
  std::size_t Read(char* buffer, std::size_t size, int& error);
  /// True while a writer holds the file (CreatePrivateFile's lock): a log
  /// without its end is then still being written, not cut short.
  bool BeingWritten() const;
  /// The file's size in bytes; 0 when it cannot be told.
  uint64_t Size() const;
  /// Goes to `offset` from the start; false when it cannot.
  bool Seek(uint64_t offset);
  /// Who besides the user may read the file ("others may read it (mode
  /// 0644)"); empty when no one may. Windows leaves it to the file's access
  /// list, which the program makes for the user alone: empty.
  std::string OthersMayRead() const;

 private:
  intptr_t handle_ = -1;
};

/// Reads a whole file; errno in `error` when it cannot. For tests and small
/// files of the program's own only: a log is read through LogInput.
std::string ReadWholeFile(const std::string& path, int& error);
/// The system's text for an errno, or on Windows for a system error code
/// given negated (runtime::SystemErrorText).
std::string ErrorText(int error);

/// SHA-256 in steps, from the system's cryptographic library (libcrypto on
/// Linux, BCrypt on Windows).
class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  /// False once the library failed (or has no SHA-256): the digests are
  /// then all zero, and no chain can be made or checked.
  bool Ok() const;
  void Add(std::string_view bytes);
  /// The digest of what was added since the last Finish; starts anew.
  Digest Finish();
  /// The digest of `bytes` alone.
  static Digest Of(std::string_view bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Fills `out` with random bytes from the system; false when it cannot.
bool RandomBytes(uint8_t* out, std::size_t count);

}  // namespace servicelog
