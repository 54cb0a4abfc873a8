// The service log's file and process services on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "servicelog/log_platform.h"

namespace servicelog {

Environment ProcessEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

std::string PlatformStateFolder(const Environment& environment) {
  if (const char* state = environment("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/carousel-service";
  }
  if (const char* home = environment("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/state/carousel-service";
  }
  return {};
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string UserName() {
  if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr) {
    return entry->pw_name;
  }
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "uid " + std::to_string(geteuid());
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

LocalTime ToLocalTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char date[32], zone[8], stamp[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
  std::string iso = date;
  const std::string offset = zone;  // +0100
  iso += offset.size() == 5 ? offset.substr(0, 3) + ":" + offset.substr(3) : offset;
  return {iso, stamp};
}

int MakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int error = MakeFolders(path.substr(0, slash)); error != 0) return error;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

int CreatePrivateFile(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return errno;
  // The creation mode passes through the umask; the name inside must stay private.
  if (fchmod(fd, 0600) != 0) {
    const int error = errno;
    close(fd);
    unlink(path.c_str());
    fd = -1;
    return error;
  }
  return 0;
}

int WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  // link() refuses a taken name, where rename() would replace it.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

void CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

std::vector<std::string> ListLogFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0) names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string ReadWholeFile(const std::string& path, int& error) {
  error = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return {};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace servicelog
