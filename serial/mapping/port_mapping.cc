#include "serial/mapping/port_mapping.h"

#include <utility>

#include "serial/port.h"

namespace serial {

namespace {

// Set once at the start, before anything is opened.
PortsFiles g_files;

std::string VariableOf(int number) { return "CAROUSEL_COM" + std::to_string(number); }

}  // namespace

std::string PortMapping::Origin() const {
  switch (source) {
    case MappingSource::Environment:
      return VariableOf(number);
    case MappingSource::UserFile:
    case MappingSource::MachineFile:
      return file + " line " + std::to_string(line);
    case MappingSource::Default:
      break;
  }
  return "the default";
}

LoadedPortsFiles ReadPortsFiles(const PortsFileLocations& locations) {
  LoadedPortsFiles loaded;
  if (!locations.user.empty()) {
    PortsFileOutcome user = ReadPortsFile(locations.user);
    if (user.fault) return LoadedPortsFiles{{}, std::move(user.fault)};
    loaded.files.user = std::move(user.file);
  }
  if (!locations.machine.empty()) {
    PortsFileOutcome machine = ReadPortsFile(locations.machine);
    if (machine.fault) return LoadedPortsFiles{{}, std::move(machine.fault)};
    loaded.files.machine = std::move(machine.file);
  }
  return loaded;
}

PortMapping MapPort(int number, const EnvironmentLookup& environment, const PortsFiles& files) {
  PortMapping mapping;
  mapping.number = number;
  if (const std::optional<std::string> value = environment(VariableOf(number)); value && !value->empty()) {
    mapping.device = *value;
    mapping.source = MappingSource::Environment;
    return mapping;
  }
  for (const auto& [file, source] : {std::pair{&files.user, MappingSource::UserFile},
                                     std::pair{&files.machine, MappingSource::MachineFile}}) {
    if (const PortsFileEntry* entry = file->Find(number)) {
      mapping.device = entry->address;
      mapping.source = source;
      mapping.file = file->path;
      mapping.line = entry->line;
      return mapping;
    }
  }
  mapping.device = SystemDevicePath(number);
  return mapping;
}

void UsePortsFiles(PortsFiles files) {
  g_files = std::move(files);
}

const PortsFiles& PortsFilesInUse() { return g_files; }

PortMapping MappingFor(int number) {
  return MapPort(number, ProcessEnvironment(), g_files);
}

std::string DevicePathFor(int number) { return MappingFor(number).device; }

}  // namespace serial
