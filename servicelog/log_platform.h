// What the service log needs of the operating system: where logs live, who
// and where the run is, and files written a whole line at a time.
//
// File operations report an error number (0 on success) and never throw:
// an errno, on Windows also the negated system error code where no errno
// fits. Paths and names are UTF-8.
#pragma once

#include <ctime>
#include <functional>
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
/// EEXIST when the name is taken. `fd` is a C runtime file descriptor.
int CreatePrivateFile(const std::string& path, int& fd);
/// Writes all bytes with as few system calls as the file allows.
int WriteWhole(int fd, std::string_view bytes);
/// Renames a file unless the new name is taken.
int RenameNoReplace(const std::string& from, const std::string& to);
void CloseFile(int fd);
/// The names (not paths) of the ".jsonl" files in a folder.
std::vector<std::string> ListLogFiles(const std::string& folder);
/// Reads a whole file; errno in `error` when it cannot.
std::string ReadWholeFile(const std::string& path, int& error);
/// The system's text for an errno.
std::string ErrorText(int error);

}  // namespace servicelog
