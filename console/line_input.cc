#include "console/line_input.h"

#include <string>

namespace console {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

ParsedLine ParseIntegerLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return {};
  bool negative = false;
  if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
  const std::size_t digitsStart = i;
  int64_t value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    value = value * 10 + (line[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return {LineNumber::Invalid, 0};
    ++i;
  }
  if (i == digitsStart || (i < line.size() && !IsBlank(line[i]))) return {LineNumber::Invalid, 0};
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return {LineNumber::Invalid, 0};
  return {LineNumber::Value, static_cast<int32_t>(value)};
}

std::optional<int32_t> ReadInteger(Console& console) {
  for (;;) {
    const std::string line = console.ReadLine();
    const ParsedLine parsed = ParseIntegerLine(line);
    if (parsed.kind == LineNumber::Value) return parsed.value;
    if (parsed.kind == LineNumber::Invalid || console.EndRequested()) return std::nullopt;
  }
}

}  // namespace console
