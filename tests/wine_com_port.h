// End-to-end support for the Windows program under wine: wine's COM1 on the
// simulator's pseudo-terminal, and Linux paths as the program names them.
#pragma once

#include <string>

namespace e2e {

/// A Linux path as the Windows program names it: on wine's drive Z:.
std::string WindowsPath(const std::string& path);

/// Runs a wine tool in the prefix, quietly; true when it succeeded.
bool Wine(const std::string& prefix, const std::string& arguments);

/// wine's COM1 points at a device while the object lives, and back after.
/// wine's mount manager remakes dosdevices/com1 from its port table each
/// time the prefix starts, so the device goes into that table too.
class WineComPort {
 public:
  WineComPort(const std::string& prefix, const std::string& device);
  ~WineComPort();
  WineComPort(const WineComPort&) = delete;
  WineComPort& operator=(const WineComPort&) = delete;
  bool Mapped() const { return mapped_; }

 private:
  static constexpr const char* kPorts = "HKLM\\Software\\Wine\\Ports";
  std::string prefix_, link_, previous_;
  bool mapped_ = false;
};

}  // namespace e2e
