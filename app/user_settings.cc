#include "app/user_settings.h"

#include <cctype>

#include "console/line_input.h"
#include "runtime/visible_text.h"

namespace app {

namespace {

/// Largest settings file read; a longer one is refused.
constexpr std::size_t kMostSettingsBytes = 64 * 1024;
constexpr std::string_view kSettingsName = "settings";
constexpr std::string_view kPortsName = "ports";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

}  // namespace

std::optional<int> PortAnswer(std::string_view text) {
  const console::ParsedLine parsed = console::ParseIntegerLine(text);
  if (parsed.kind != console::LineNumber::Value) return std::nullopt;
  if (parsed.value < serial::kFirstMappedPort || parsed.value > serial::kLastMappedPort) return std::nullopt;
  return parsed.value;
}

std::string OperatorNameFault(std::string_view name) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++characters) {
    char32_t c = 0;
    const std::size_t length = runtime::Utf8Sequence(name.substr(i), c);
    // A byte that is no UTF-8 is one character, as a terminal without UTF-8 sends it.
    if (length == 0) c = static_cast<unsigned char>(name[i]);
    if ((length != 0 || c < 0x80) && runtime::IsControlCharacter(c)) return "holds a control character";
    i += length == 0 ? 1 : length;
  }
  if (characters > kMostOperatorCharacters) {
    return "is longer than the " + std::to_string(kMostOperatorCharacters) + " characters the prompt keeps";
  }
  return {};
}

UserSettingsOutcome ParseUserSettings(const std::string& path, std::string_view text) {
  UserSettingsOutcome outcome;
  int operatorLine = 0, siteLine = 0, portLine = 0;
  const auto setOnce = [](int& at, int lineNumber, const std::string& name) {
    if (at != 0) return name + " is set already on line " + std::to_string(at);
    at = lineNumber;
    return std::string();
  };
  const std::optional<serial::LineFault> fault =
      serial::ForEachConfigurationLine(text, [&](int lineNumber, std::string_view line) {
        if (!runtime::IsUtf8(line)) return std::string("the line is not UTF-8 (save the file as UTF-8)");
        for (std::size_t i = 0; i < line.size();) {
          char32_t c = 0;
          i += runtime::Utf8Sequence(line.substr(i), c);
          if (runtime::IsControlCharacter(c) && c != '\t') return std::string("the line holds a control character");
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
          return std::string("no \"=\" between a setting and its value (write \"operator = Ann Smith\")");
        }
        const std::string name = Lowered(Trimmed(line.substr(0, equals)));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (name != "operator" && name != "site" && name != "port") {
          return "\"" + std::string(Trimmed(line.substr(0, equals))) +
                 "\" is no setting: the settings file holds operator, site and port";
        }
        if (value.empty()) return name + " has no value after \"=\"";
        if (name == "operator") {
          if (std::string why = OperatorNameFault(value); !why.empty()) return "the operator's name " + why;
          if (std::string again = setOnce(operatorLine, lineNumber, name); !again.empty()) return again;
          outcome.settings.operatorName = std::string(value);
        } else if (name == "site") {
          if (value.size() > kMostLabel) return "the site takes at most " + std::to_string(kMostLabel) + " bytes";
          if (std::string again = setOnce(siteLine, lineNumber, name); !again.empty()) return again;
          outcome.settings.site = std::string(value);
        } else {
          const std::optional<int> port = PortAnswer(value);
          if (!port) return "port takes a port number from 1 to 9, not \"" + std::string(value) + "\"";
          if (std::string again = setOnce(portLine, lineNumber, name); !again.empty()) return again;
          outcome.settings.port = port;
        }
        return std::string();
      });
  if (fault) {
    outcome.settings = UserSettings{};
    outcome.fault = serial::PortsFileFault{path, fault->line, fault->what};
  }
  return outcome;
}

UserSettingsOutcome ReadUserSettings(const std::string& path) {
  if (path.empty()) return {};
  std::string text;
  if (std::optional<serial::PortsFileFault> fault = serial::ReadConfigurationText(path, kMostSettingsBytes, text)) {
    return UserSettingsOutcome{{}, std::move(fault)};
  }
  return ParseUserSettings(path, text);
}

std::string SettingsFileBeside(std::string_view portsFile) {
  if (portsFile.size() <= kPortsName.size() || portsFile.substr(portsFile.size() - kPortsName.size()) != kPortsName) {
    return {};
  }
  return std::string(portsFile.substr(0, portsFile.size() - kPortsName.size())) + std::string(kSettingsName);
}

}  // namespace app
