// The service log's file and process services on POSIX systems; SHA-256 and
// random bytes from OpenSSL's libcrypto.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>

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

std::string PlatformConfigFolder(const Environment& environment) {
  // An XDG folder must be absolute; a relative one is ignored, as the XDG rules say.
  if (const char* config = environment("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/carousel-service";
  }
  if (const char* home = environment("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config/carousel-service";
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
  // Held while the log is written; a file system without locks only loses
  // the reader's "still being written".
  flock(fd, LOCK_EX | LOCK_NB);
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

int SyncFile(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  // link() refuses a taken name, where rename() would replace it.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

int RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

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

std::vector<std::string> ListLogFiles(const std::string& folder, int64_t* othersFiles) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= 6 || name.compare(name.size() - 6, 6, ".jsonl") != 0) continue;
    // lstat: a symbolic link is not followed to whatever it names.
    struct stat info {};
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (info.st_uid == me) names.push_back(name);
    else if (othersFiles != nullptr) ++*othersFiles;
  }
  closedir(dir);
  return names;
}

namespace {

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string UserCalled(uid_t uid) {
  if (const passwd* entry = getpwuid(uid); entry != nullptr && entry->pw_name != nullptr) {
    return "user " + std::string(entry->pw_name);
  }
  return "uid " + std::to_string(uid);
}

/// The user's own group: the primary group, named after the user, with no
/// other member listed.
bool GroupOfTheUserAlone(gid_t gid) {
  const passwd* me = getpwuid(geteuid());
  if (me == nullptr || me->pw_gid != gid || me->pw_name == nullptr) return false;
  const std::string name = me->pw_name;
  const group* entry = getgrgid(gid);
  if (entry == nullptr || entry->gr_name == nullptr || name != entry->gr_name) return false;
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  return true;
}

/// Who besides the user may write into a folder: "anyone", "the group lab",
/// or empty.
std::string OthersWhoMayWrite(const struct stat& info) {
  if ((info.st_mode & S_IWOTH) != 0) return "anyone";
  if ((info.st_mode & S_IWGRP) != 0 && !GroupOfTheUserAlone(info.st_gid)) {
    const group* entry = getgrgid(info.st_gid);
    return "the group " + (entry != nullptr && entry->gr_name != nullptr ? std::string(entry->gr_name)
                                                                         : std::to_string(info.st_gid));
  }
  return {};
}

bool OwnedByUserOrAdministrator(const struct stat& info) { return info.st_uid == geteuid() || info.st_uid == 0; }

constexpr int kMostLinks = 40;

}  // namespace

std::string WhyNotWriteLogsIn(const std::string& folder) {
  if (folder.empty()) return "no folder is named";
  std::string current = "/";
  std::deque<std::string> rest;
  const auto split = [&rest](const std::string& path, bool front) {
    std::deque<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
      const std::size_t slash = std::min(path.find('/', at), path.size());
      if (slash > at) parts.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    if (front) rest.insert(rest.begin(), parts.begin(), parts.end());
    else rest.insert(rest.end(), parts.begin(), parts.end());
  };
  if (folder[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return ErrorText(errno);
    split(here, false);
  }
  split(folder, false);
  const auto join = [](const std::string& a, const std::string& b) { return a == "/" ? "/" + b : a + "/" + b; };
  const auto judge = [](const std::string& path, const struct stat& info, bool last) -> std::string {
    if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
    if (!OwnedByUserOrAdministrator(info)) return path + " belongs to " + UserCalled(info.st_uid);
    const std::string who = OthersWhoMayWrite(info);
    // The sticky bit keeps others from removing or renaming what is not
    // theirs, so a folder of the user's own below stays where it is.
    if (!who.empty() && (last || (info.st_mode & S_ISVTX) == 0)) {
      return who + " may write to " + path + " (mode " + ModeText(info.st_mode) + ")";
    }
    return {};
  };
  struct stat info {};
  if (lstat("/", &info) != 0) return ErrorText(errno);
  if (std::string why = judge("/", info, rest.empty()); !why.empty()) return why;
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // The way so far holds no link: its parent is the one written.
      const std::size_t slash = current.find_last_of('/');
      current = slash == 0 ? "/" : current.substr(0, slash);
      continue;
    }
    const std::string next = join(current, part);
    if (lstat(next.c_str(), &info) != 0) {
      // Missing: made from here on for the user alone.
      return errno == ENOENT ? std::string() : next + ": " + ErrorText(errno);
    }
    if (S_ISLNK(info.st_mode)) {
      // A link in a folder no one else may change leads where its owner chose.
      if (!OwnedByUserOrAdministrator(info)) return next + " is a symbolic link of " + UserCalled(info.st_uid);
      if (++links > kMostLinks) return next + ": " + ErrorText(ELOOP);
      char target[4096];
      const ssize_t length = readlink(next.c_str(), target, sizeof target - 1);
      if (length < 0) return next + ": " + ErrorText(errno);
      const std::string to(target, static_cast<std::size_t>(length));
      if (!to.empty() && to[0] == '/') current = "/";
      split(to, true);
      continue;
    }
    if (std::string why = judge(next, info, rest.empty()); !why.empty()) return why;
    current = next;
  }
  return {};
}

FolderForReading CheckFolderForReading(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return {ErrorText(errno), {}};
  if (!S_ISDIR(info.st_mode)) return {"it is not a folder", {}};
  const std::string mode = " (mode " + ModeText(info.st_mode) + ")";
  const std::string who = OthersWhoMayWrite(info);
  // Anyone could swap a log there for another; with the sticky bit only their own.
  if (who == "anyone" && (info.st_mode & S_ISVTX) == 0) return {"anyone may write to it" + mode, {}};
  std::string note;
  if (!who.empty()) note = who + " may write to it" + mode;
  if (!OwnedByUserOrAdministrator(info)) {
    note = (note.empty() ? "" : note + "; ") + "it belongs to " + UserCalled(info.st_uid);
  }
  return {{}, note};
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

bool LogInput::BeingWritten() const {
  if (handle_ < 0) return false;
  if (flock(static_cast<int>(handle_), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  flock(static_cast<int>(handle_), LOCK_UN);
  return false;
}

uint64_t LogInput::Size() const {
  struct stat info {};
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool LogInput::Seek(uint64_t offset) {
  return handle_ >= 0 && lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::string LogInput::OthersMayRead() const {
  struct stat info {};
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0) return {};
  // As ssh asks of a private key: neither the group nor anyone else.
  if ((info.st_mode & 077) == 0) return {};
  return std::string((info.st_mode & 044) != 0 ? "others may read it" : "others have rights on it") + " (mode " +
         ModeText(info.st_mode) + ")";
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

bool RandomBytes(uint8_t* out, std::size_t count) {
  return RAND_bytes(out, static_cast<int>(count)) == 1;
}

}  // namespace servicelog
