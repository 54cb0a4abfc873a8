// The answers a technician gives at every visit, kept once: the operator's
// name, the site and the port, in a settings file beside the user's ports
// file, or given on the command line, which comes first.
//
// Principles of operation:
// - One setting a line: "operator = Jürgen Müller", "site = Lab 3",
//   "port = 1"; "#" begins a comment to the end of its line, blank lines are
//   ignored, a name may be written in any case. UTF-8.
// - The file is someone's text: it is read as the ports file is (at most
//   64 KiB, a regular file only, looked at before it is opened) and refused
//   as a whole when anything in it is not exactly that, naming the line: a
//   guessed port would open another line than the one meant.
// - A value is checked as the prompt it answers checks what is typed, and no
//   control character passes, so none reaches the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/mapping/ports_file.h"

namespace app {

/// The longest ticket or site recorded: the log's lines stay short.
inline constexpr std::size_t kMostLabel = 200;
/// The longest operator's name the prompt keeps, in characters.
inline constexpr std::size_t kMostOperatorCharacters = 255;

/// The port a prompt's answer names: the number as the prompt reads it
/// (blanks, a sign, digits) and one of the ports a ports file maps, 1 to 9;
/// none for anything else.
std::optional<int> PortAnswer(std::string_view text);

/// Why `name` cannot answer the operator prompt (longer than the prompt
/// keeps, or holding a control character); empty when it can.
std::string OperatorNameFault(std::string_view name);

/// What a settings file holds; unset where it says nothing.
struct UserSettings {
  std::optional<std::string> operatorName, site;
  std::optional<int> port;
};

struct UserSettingsOutcome {
  UserSettings settings;
  std::optional<serial::PortsFileFault> fault;  // when set, `settings` holds nothing
};

/// Parses the text of the settings file at `path`.
UserSettingsOutcome ParseUserSettings(const std::string& path, std::string_view text);

/// Reads and parses the settings file at `path`: a missing file (or an
/// empty path) sets nothing; one that cannot be read, is not a regular file
/// or is too long is a fault.
UserSettingsOutcome ReadUserSettings(const std::string& path);

/// The settings file in the folder of the user's ports file `portsFile`;
/// empty when there is none.
std::string SettingsFileBeside(std::string_view portsFile);

}  // namespace app
