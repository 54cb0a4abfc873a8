// Serial lines on Linux, as sysfs and the lock folder tell of them.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "serial/mapping/port_discovery.h"
#include "serial/network/network_address.h"
#include "serial/tty/uucp_lock_posix.h"

namespace serial {

namespace {

/// The names in a folder that begin with `prefix`, sorted; none when it is missing.
std::vector<std::string> NamesIn(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  closedir(dir);
  // ttyS2 before ttyS10: by the number behind the name where there is one.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto digits = [](const std::string& s) { return s.size() - s.find_last_not_of("0123456789") - 1; };
    const std::size_t da = digits(a), db = digits(b);
    const std::string stemA = a.substr(0, a.size() - da), stemB = b.substr(0, b.size() - db);
    if (stemA != stemB || da == 0 || db == 0) return a < b;
    return std::stoul(a.substr(stemA.size())) < std::stoul(b.substr(stemB.size()));
  });
  return names;
}

/// The sysfs folder of a character device, or "" when there is none.
std::string SysfsOf(const struct stat& info) {
  return "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

/// True when a tty's sysfs folder belongs to a device with a driver behind
/// it: a serial port, not a virtual console, /dev/tty or /dev/ptmx.
bool IsSerialPortTty(const std::string& sysfs) {
  char subsystem[PATH_MAX];
  const ssize_t n = readlink((sysfs + "/subsystem").c_str(), subsystem, sizeof subsystem - 1);
  if (n <= 0) return false;
  const std::string target(subsystem, static_cast<std::size_t>(n));
  return target.size() >= 4 && target.compare(target.size() - 4, 4, "/tty") == 0 && PathExists(sysfs + "/device");
}

/// False when the serial core says no UART stands behind the port (type 0).
bool HasUart(const std::string& sysfs) {
  std::ifstream type(sysfs + "/type");
  int value = -1;
  if (!(type >> value)) return true;  // not a port of the serial core: nothing says otherwise
  return value != 0;
}

}  // namespace

std::vector<std::string> PresentSerialDevices() {
  std::vector<std::string> devices;
  for (const std::string& name : NamesIn("/dev/serial/by-id", "")) devices.push_back("/dev/serial/by-id/" + name);
  for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    for (const std::string& name : NamesIn("/dev", prefix)) {
      const std::string path = "/dev/" + name;
      if (InspectDevice(path).kind == DeviceState::Kind::SerialLine) devices.push_back(path);
    }
  }
  return devices;
}

DeviceState InspectDevice(const std::string& path) {
  DeviceState state;
  if (IsNetworkAddress(path)) {
    state.kind = DeviceState::Kind::Network;
    return state;
  }
  char real[PATH_MAX];
  struct stat info {};
  if (realpath(path.c_str(), real) == nullptr || stat(real, &info) != 0) return state;  // missing
  state.resolved = real;
  if (!S_ISCHR(info.st_mode)) {
    state.kind = DeviceState::Kind::NotASerialLine;
    return state;
  }
  const unsigned int kind = major(info.st_rdev);
  const std::string sysfs = SysfsOf(info);
  if (kind >= 136 && kind <= 143) {
    state.kind = DeviceState::Kind::PseudoTerminal;
  } else if (!IsSerialPortTty(sysfs)) {
    state.kind = DeviceState::Kind::NotASerialLine;
    return state;
  } else {
    state.kind = HasUart(sysfs) ? DeviceState::Kind::SerialLine : DeviceState::Kind::NoUart;
  }
  // Who holds it, as its lock file says: read, never written or removed here.
  state.locksKnown = true;
  const LockLook lock = LookAtLock(state.resolved);
  if (lock.present) {
    state.lockPath = lock.path;
    if (!lock.owner) {
      state.holder = DeviceState::kUnknownHolder;
    } else if (lock.ownerAlive) {
      state.holder = *lock.owner;
    } else {
      state.staleHolder = *lock.owner;
    }
  }
  return state;
}

std::string DeviceIdentity(const std::string& path) {
  char real[PATH_MAX];
  if (IsNetworkAddress(path) || realpath(path.c_str(), real) == nullptr) return path;
  return real;
}

}  // namespace serial
