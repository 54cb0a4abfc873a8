// Which device a COM port number stands for, and where that was said.
//
// In this order: the environment (CAROUSEL_COM<n>), the user's ports file,
// the machine's ports file, the platform's own device (SystemDevicePath).
// The ports files are read once at the start (ReadPortsFiles) and handed to
// UsePortsFiles; the environment is looked at each time.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "serial/mapping/ports_file.h"

namespace serial {

enum class MappingSource { Environment, UserFile, MachineFile, Default };

struct PortMapping {
  int number = 0;
  std::string device;
  MappingSource source = MappingSource::Default;
  std::string file;  // the ports file of a file's mapping
  int line = 0;      // its line there

  /// Where the mapping comes from, in a few words: "CAROUSEL_COM1",
  /// "/etc/carousel-service/ports line 3", "the default".
  std::string Origin() const;
};

/// The value of an environment variable (UTF-8), none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
/// The process's environment.
EnvironmentLookup ProcessEnvironment();

/// Where this platform keeps the ports files: the user's (empty when the
/// environment names no folder for it) and the whole machine's.
struct PortsFileLocations {
  std::string user, machine;
};
PortsFileLocations PlatformPortsFiles(const EnvironmentLookup& environment);

struct PortsFiles {
  PortsFile user, machine;
};

/// Both ports files read, or the fault of the first that was refused (the
/// user's first); then `files` maps nothing.
struct LoadedPortsFiles {
  PortsFiles files;
  std::optional<PortsFileFault> fault;
};
LoadedPortsFiles ReadPortsFiles(const PortsFileLocations& locations);

/// The mapping of COM port `number` by the order of precedence.
PortMapping MapPort(int number, const EnvironmentLookup& environment, const PortsFiles& files);

/// The ports files that MappingFor and DevicePathFor use from now on.
void UsePortsFiles(PortsFiles files);
/// The ports files in use.
const PortsFiles& PortsFilesInUse();
/// The mapping of COM port `number` from the process's environment and the
/// ports files in use.
PortMapping MappingFor(int number);
/// The device behind COM port n, as MappingFor finds it.
std::string DevicePathFor(int number);
/// The platform's device of COM port n: /dev/ttyS<n-1> on Linux, \\.\COMn
/// on Windows.
std::string SystemDevicePath(int number);

}  // namespace serial
