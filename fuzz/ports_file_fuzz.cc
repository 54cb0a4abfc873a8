// Any ports file parses without faults: either refused with a message that
// never acts on a terminal, or taken as mappings that hold what a mapping must.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "serial/mapping/ports_file.h"

namespace {

/// True when `text` holds no control byte, no bidirectional control and is
/// valid UTF-8 (as VisibleText promises).
bool Harmless(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // No C1 control in UTF-8 either, nor a bidirectional control that
    // reorders what follows (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069).
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (length == 2 && byte == 0xC2 && second < 0xA0) return false;
    if (length == 2 && byte == 0xD8 && second == 0x9C) return false;
    if (length == 3 && byte == 0xE2) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) return false;
      if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const serial::PortsFileOutcome outcome = serial::ParsePortsFile("ports", text);
  if (outcome.fault) {
    if (!outcome.file.entries.empty()) std::abort();
    if (!Harmless(outcome.fault->Message())) std::abort();
    return 0;
  }
  std::set<int> numbers;
  for (const serial::PortsFileEntry& entry : outcome.file.entries) {
    if (entry.number < serial::kFirstMappedPort || entry.number > serial::kLastMappedPort) std::abort();
    if (!numbers.insert(entry.number).second) std::abort();
    if (entry.address.empty() || entry.line < 1) std::abort();
    for (char c : entry.address) {
      if (c == ' ' || c == '\t' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
  }
  if (!Harmless(serial::VisibleText(text))) std::abort();
  return 0;
}
