// The ports files on Linux: $XDG_CONFIG_HOME/carousel-service/ports (else
// ~/.config/...) for the user, /etc/carousel-service/ports for the machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "serial/mapping/port_mapping.h"
#include "serial/mapping/ports_file.h"

namespace serial {

int ReadSmallRegularFile(const std::string& path, std::size_t most, std::string& text) {
  text.clear();
  // Looked at before it is opened: opening a device is an act of its own (a
  // serial line raises DTR), which reading a file must never be.
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    const int error = errno;
    // A name that is there but leads nowhere (a dangling link) is no absent file.
    struct stat link {};
    if (error == ENOENT && lstat(path.c_str(), &link) == 0) return ENOLINK;
    return error;
  }
  if (!S_ISREG(named.st_mode)) return S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
  // Non-blocking: a FIFO put under the name meanwhile must not hold the start up.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ENOLINK : errno;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != named.st_dev || info.st_ino != named.st_ino) {
    // Changed under the name between the look and the open: not the file looked at.
    close(fd);
    return EINVAL;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (text.size() + static_cast<std::size_t>(n) > most) {
        close(fd);
        text.clear();
        return EFBIG;
      }
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : 0;
    close(fd);
    if (error != 0) text.clear();
    return error;
  }
}

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

PortsFileLocations PlatformPortsFiles(const EnvironmentLookup& environment) {
  PortsFileLocations locations;
  locations.machine = "/etc/carousel-service/ports";
  // An XDG folder must be absolute; a relative one is ignored, as the XDG rules say.
  if (const std::optional<std::string> config = environment("XDG_CONFIG_HOME"); config && !config->empty() &&
                                                                                 config->front() == '/') {
    locations.user = *config + "/carousel-service/ports";
  } else if (const std::optional<std::string> home = environment("HOME"); home && !home->empty()) {
    locations.user = *home + "/.config/carousel-service/ports";
  }
  return locations;
}

}  // namespace serial
