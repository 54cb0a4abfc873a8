// The service log's file and process services on POSIX systems; SHA-256 and
// random bytes from OpenSSL's libcrypto.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>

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

int CutBack(int fd, uint64_t size) {
  while (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ReserveSpace(int fd, uint64_t end) {
#ifdef __linux__
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  const auto size = static_cast<uint64_t>(info.st_size);
  if (end <= size) return 0;
  // Blocks beyond the end of the file: the size stays, the space is the file's.
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size), static_cast<off_t>(end - size)) != 0) return errno;
  return 0;
#else
  (void)fd, (void)end;
  return EOPNOTSUPP;
#endif
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

std::vector<std::string> ListLogFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= 6 || name.compare(name.size() - 6, 6, ".jsonl") != 0) continue;
    // lstat: a symbolic link is not followed to whatever it names.
    struct stat info {};
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_uid == me) names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string FolderOpenToOthers(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return ErrorText(errno);
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  if (info.st_uid != geteuid() && info.st_uid != 0) return "it belongs to another user";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("others may write to it (mode ") + mode + ")";
  }
  return {};
}

namespace {

std::string NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a log file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

}  // namespace

LogInput::~LogInput() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

std::string LogInput::Open(const std::string& path, bool ownedOnly) {
  // Looked at before it is opened: opening a device can act on it (a serial
  // line raises its modem lines), opening a FIFO would wait for a writer.
  struct stat before {};
  if ((ownedOnly ? lstat(path.c_str(), &before) : stat(path.c_str(), &before)) != 0) return ErrorText(errno);
  if (ownedOnly && S_ISLNK(before.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(before.st_mode)) return NotRegular(before.st_mode);
  if (ownedOnly && before.st_uid != geteuid()) return "it belongs to another user";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (ownedOnly ? O_NOFOLLOW : 0));
  if (fd < 0) return ErrorText(errno);
  // The same file as looked at: not swapped for something else in between.
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_dev != before.st_dev || info.st_ino != before.st_ino || !S_ISREG(info.st_mode)) {
    close(fd);
    return "it changed while it was opened";
  }
  handle_ = fd;
  return {};
}

std::size_t LogInput::Read(char* buffer, std::size_t size, int& error) {
  error = 0;
  if (handle_ < 0) {
    error = EBADF;
    return 0;
  }
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    error = errno;
    return 0;
  }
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

namespace {

const EVP_MD* Sha256Algorithm() {
  // Fetched once: an implicit fetch on every line would cost more than the hash.
  static const EVP_MD* const algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return algorithm;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context != nullptr && EVP_DigestInit_ex(context, Sha256Algorithm(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

bool Sha256::Ok() const { return state_->ok; }

void Sha256::Add(std::string_view bytes) {
  if (state_->ok && !bytes.empty()) state_->ok = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

Sha256::Digest Sha256::Finish() {
  Digest digest{};
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    state_->ok = false;
    return Digest{};
  }
  state_->ok = EVP_DigestInit_ex(state_->context, Sha256Algorithm(), nullptr) == 1;
  return digest;
}

Sha256::Digest Sha256::Of(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Finish();
}

bool RandomBytes(uint8_t* out, std::size_t count) {
  return RAND_bytes(out, static_cast<int>(count)) == 1;
}

}  // namespace servicelog
