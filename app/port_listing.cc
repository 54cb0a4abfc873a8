/*
 * Builds the port listing's text from a PortSurvey alone, so tests can describe a machine by hand,
 * while ListPorts fills the survey from this machine and prints it. The text first names the two
 * ports files with their mapping counts. It then gives each port's device, the mapping's origin
 * and the device's state. Last come the present lines that no mapping reaches, each paired with a
 * port whose default device is no line. Devices are compared by survey.identity, so two paths to
 * one device count once, and every name from outside goes through Shown.
 */
#include "app/port_listing.h"

#include <set>

#include "app/command_line.h"
#include "serial/mapping/ports_file.h"

namespace app {

namespace {

using serial::DeviceState;
using serial::MappingSource;
using serial::PortMapping;

std::string Shown(const std::string& text) { return serial::VisibleText(text); }

// Environment mappings read as "environment" plus Origin(), such as "environment CAROUSEL_COM4";
// file mappings show Origin() alone, which the tests see as the file and its line.
std::string OriginOf(const PortMapping& mapping) {
  switch (mapping.source) {
    case MappingSource::Environment:
      return "environment " + mapping.Origin();
    case MappingSource::UserFile:
    case MappingSource::MachineFile:
      return Shown(mapping.Origin());
    case MappingSource::Default:
      break;
  }
  return "default";
}

/// The device's own name when the path is another name for it.
std::string Behind(const std::string& path, const DeviceState& state) {
  // Empty when the state has no resolved name or the same one as the path; otherwise a leading
  // space and the shown name, ready to append.
  return state.resolved.empty() || state.resolved == path ? std::string() : " " + Shown(state.resolved);
}

std::string Holder(const DeviceState& state) {
  // Without lock knowledge nothing is said about use, and the state stays bare.
  if (!state.locksKnown) return {};
  if (state.holder == DeviceState::kUnknownHolder) {
    return ", in use: its lock file " + Shown(state.lockPath) +
           " names no process (remove it once sure that no program uses the line)";
  }
  // A live holder wins over a stale one, and a stale lock alone still counts as free.
  if (state.holder > 0) {
    return ", in use by process " + std::to_string(state.holder) + " (lock file " + Shown(state.lockPath) + ")";
  }
  if (state.staleHolder > 0) {
    return ", free (a stale lock file " + Shown(state.lockPath) + " of process " + std::to_string(state.staleHolder) +
           ", which is gone)";
  }
  return ", free";
}

std::string StateOf(const std::string& path, const DeviceState& state) {
  switch (state.kind) {
    case DeviceState::Kind::Missing:
      return "missing";
    case DeviceState::Kind::SerialLine:
      return "serial line" + Behind(path, state) + Holder(state);
    case DeviceState::Kind::PseudoTerminal:
      return "pseudo-terminal" + Behind(path, state) + Holder(state);
    case DeviceState::Kind::NoUart:
      // With no other name behind the path the text ends in "it", as in "not a line: no UART
      // behind it".
      return "not a line: no UART behind" + (Behind(path, state).empty() ? " it" : Behind(path, state));
    case DeviceState::Kind::NotASerialLine:
      return "not a serial line" + Behind(path, state);
    case DeviceState::Kind::Network:
      return "network serial server, not contacted";
  }
  return {};
}

std::string FileNote(const std::string& path, const serial::PortsFile& file) {
  if (path.empty()) return "none named";
  const std::size_t count = file.entries.size();
  // Counts read "no mapping", "1 mapping" or, for instance, "2 mappings".
  return Shown(path) + " (" + (count == 0 ? std::string("no mapping") : count == 1 ? std::string("1 mapping")
                                                                                   : std::to_string(count) + " mappings") +
         ")";
}

}  // namespace

std::string PortListing(const PortSurvey& survey) {
  std::string text = "Serial ports, as looked at without opening any (nothing is sent):\n";
  text += "  user's ports file     " + FileNote(survey.locations.user, survey.files.user) + "\n";
  text += "  machine's ports file  " + FileNote(survey.locations.machine, survey.files.machine) + "\n\n";

  std::set<std::string> mapped;
  std::vector<int> free;  // ports left to their default device, which is not there
  for (const PortMapping& mapping : survey.mappings) {
    const DeviceState state = survey.inspect(mapping.device);
    text += "COM" + std::to_string(mapping.number) + "  " + Shown(mapping.device) + "  (" + OriginOf(mapping) + ")\n";
    text += "      " + StateOf(mapping.device, state) + "\n";
    // Only a mapping that reaches a line claims its identity, so a present device is not hidden by
    // a mapping whose path is missing or is no line.
    if (state.IsLine()) mapped.insert(survey.identity(mapping.device));
    // A default mapping whose device is no line is a port free to suggest, and these are kept in
    // port order.
    if (mapping.source == MappingSource::Default && !state.IsLine()) free.push_back(mapping.number);
  }

  std::vector<std::pair<std::string, DeviceState>> unmapped;
  for (const std::string& device : survey.present) {
    // A line under two names (a stable one and the kernel's) is listed once, by the first.
    if (!mapped.insert(survey.identity(device)).second) continue;
    unmapped.emplace_back(device, survey.inspect(device));
  }
  text += "\n";
  if (unmapped.empty()) {
    text += "Every serial line present is mapped to a port.\n";
    return text;
  }
  text += "Serial lines no port maps, each with the line of a ports file that would map it:\n";
  // Free ports are handed out in order, one for each unmapped line; once they run out, every
  // further line gets the COMn form.
  std::size_t next = 0;
  for (const auto& [device, state] : unmapped) {
    text += "  " + Shown(device) + "  (" + StateOf(device, state) + ")\n";
    if (next < free.size()) {
      text += "      COM" + std::to_string(free[next++]) + " = " + Shown(device) + "\n";
    } else {
      text += "      COMn = " + Shown(device) + "   (every port maps a line: choose one to map it instead)\n";
    }
  }
  return text;
}

int ListPorts() {
  PortSurvey survey;
  survey.locations = serial::PlatformPortsFiles(serial::ProcessEnvironment());
  survey.files = serial::PortsFilesInUse();
  for (int number = serial::kFirstMappedPort; number <= serial::kLastMappedPort; ++number) {
    survey.mappings.push_back(serial::MappingFor(number));
  }
  survey.present = serial::PresentSerialDevices();
  // PortListing calls these for each mapped and each present device.
  survey.inspect = serial::InspectDevice;
  survey.identity = serial::DeviceIdentity;
  PrintText(stdout, PortListing(survey));
  return 0;
}

}  // namespace app
