/*
 * Points wine's COM1 at a device for the object's lifetime. The constructor saves the old
 * dosdevices/com1 target, adds the device to wine's Ports registry table, waits for wineserver,
 * then replaces the link. The destructor deletes the registry value and restores the old link.
 * Mapped is true only if all three steps succeeded.
 */
#include "tests/wine_com_port.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/e2e_harness.h"

namespace e2e {

std::string WindowsPath(const std::string& path) {
  // For example, "/tmp/sim/pty" becomes "Z:\tmp\sim\pty".
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

bool Wine(const std::string& prefix, const std::string& arguments) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix) + " " +
                              arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

WineComPort::WineComPort(const std::string& prefix, const std::string& device)
    : prefix_(prefix), link_(prefix + "/dosdevices/com1") {
  char previous[PATH_MAX];
  // readlink adds no terminating NUL, so the target is copied by its length n.
  const ssize_t n = readlink(link_.c_str(), previous, sizeof previous - 1);
  if (n > 0) previous_.assign(previous, static_cast<std::size_t>(n));
  mapped_ = Wine(prefix_, "wine reg add " + Quote(kPorts) + " /v COM1 /t REG_SZ /d " + Quote(device) + " /f") &&
            Wine(prefix_, "wineserver --wait");
  // symlink fails on an existing path, so the old link goes first.
  unlink(link_.c_str());
  mapped_ = symlink(device.c_str(), link_.c_str()) == 0 && mapped_;
}

WineComPort::~WineComPort() {
  Wine(prefix_, "wineserver --wait");
  Wine(prefix_, "wine reg delete " + Quote(kPorts) + " /v COM1 /f");
  Wine(prefix_, "wineserver --wait");
  unlink(link_.c_str());
  if (!previous_.empty()) (void)symlink(previous_.c_str(), link_.c_str());
}

}  // namespace e2e
