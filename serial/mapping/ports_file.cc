#include "serial/mapping/ports_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "runtime/visible_text.h"
#include "serial/network/network_address.h"

namespace serial {

namespace {

/// Longest line taken; a longer one is no mapping anybody wrote by hand.
constexpr std::size_t kLongestLine = 4096;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

/// "COM<n>" in any case with n from 1 to 9, else none.
std::optional<int> PortNumberOf(std::string_view name) {
  if (name.size() != 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((name[i] & ~0x20) != "COM"[i]) return std::nullopt;
  }
  const char digit = name[3];
  if (digit < '0' + kFirstMappedPort || digit > '0' + kLastMappedPort) return std::nullopt;
  return digit - '0';
}

/// What is wrong with one line's mapping; empty when it is fine.
std::string CheckMapping(std::string_view name, std::string_view address, std::optional<int>& number) {
  number = PortNumberOf(name);
  if (name.empty()) return "no port name before \"=\" (write \"COM1 = /dev/ttyUSB0\")";
  if (!number) {
    return "\"" + std::string(name) + "\" is no port: the ports file maps COM" + std::to_string(kFirstMappedPort) +
           " to COM" + std::to_string(kLastMappedPort);
  }
  if (address.empty()) return "COM" + std::to_string(*number) + " has no address after \"=\"";
  for (char c : address) {
    if (IsBlank(c)) return "the address of COM" + std::to_string(*number) + " holds a blank";
  }
  if (IsNetworkAddress(address) && !ParseNetworkAddress(address)) {
    return "\"" + std::string(address) +
           "\" is no network address (rfc2217://HOST:PORT or tcp://HOST:PORT, optionally ?latency=MS)";
  }
  return {};
}

}  // namespace

const PortsFileEntry* PortsFile::Find(int number) const {
  for (const PortsFileEntry& entry : entries) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

std::string PortsFileFault::Message() const {
  return VisibleText(path) + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + VisibleText(what);
}

std::optional<LineFault> ForEachConfigurationLine(std::string_view text,
                                                  const std::function<std::string(int, std::string_view)>& take) {
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) text.remove_prefix(kUtf8ByteOrderMark.size());
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() > kLongestLine) {
      return LineFault{lineNumber, "the line is longer than " + std::to_string(kLongestLine) + " bytes"};
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written on Windows
    if (const std::size_t comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
    for (char c : line) {
      if (IsControl(static_cast<unsigned char>(c))) return LineFault{lineNumber, "the line holds a control character"};
    }
    line = Trim(line);
    if (line.empty()) continue;
    if (std::string what = take(lineNumber, line); !what.empty()) return LineFault{lineNumber, std::move(what)};
  }
  return std::nullopt;
}

PortsFileOutcome ParsePortsFile(const std::string& path, std::string_view text) {
  PortsFileOutcome outcome;
  outcome.file.path = path;
  const std::optional<LineFault> fault = ForEachConfigurationLine(text, [&](int lineNumber, std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return std::string("no \"=\" between a port and its address (write \"COM1 = /dev/ttyUSB0\")");
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view address = Trim(line.substr(equals + 1));
    std::optional<int> number;
    if (std::string what = CheckMapping(name, address, number); !what.empty()) return what;
    if (const PortsFileEntry* earlier = outcome.file.Find(*number)) {
      return "COM" + std::to_string(*number) + " is mapped already on line " + std::to_string(earlier->line);
    }
    outcome.file.entries.push_back(PortsFileEntry{*number, std::string(address), lineNumber});
    return std::string();
  });
  if (fault) {
    outcome.file.entries.clear();
    outcome.fault = PortsFileFault{path, fault->line, fault->what};
  }
  return outcome;
}

std::optional<PortsFileFault> ReadConfigurationText(const std::string& path, std::size_t most, std::string& text) {
  text.clear();
  const int error = ReadSmallRegularFile(path, most, text);
  if (error == 0) return std::nullopt;
  text.clear();
  if (error == ENOENT || error == ENOTDIR) return std::nullopt;
  if (error == EFBIG) return PortsFileFault{path, 0, "longer than " + std::to_string(most) + " bytes"};
  const std::string why = error == EISDIR || error == EINVAL ? std::string("not a regular file")
                          : error == ENOLINK ? std::string("cannot be read: a link to nothing (its target is missing)")
                          : error > 0        ? "cannot be read: " + std::string(std::strerror(error))
                                             : "cannot be read: error " + std::to_string(-error);
  return PortsFileFault{path, 0, why};
}

PortsFileOutcome ReadPortsFile(const std::string& path) {
  std::string text;
  if (std::optional<PortsFileFault> fault = ReadConfigurationText(path, kMostPortsFileBytes, text)) {
    return PortsFileOutcome{PortsFile{path, {}}, std::move(fault)};
  }
  return ParsePortsFile(path, text);
}

std::string VisibleText(std::string_view text) { return runtime::VisibleText(text); }

}  // namespace serial
