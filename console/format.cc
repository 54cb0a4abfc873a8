/*
 * Builds fixed-width text pieces for screen lines: zero-padded and blank-padded numbers, the rule
 * line, and two-column lines whose right text ends at a given column. WriteColumns writes such a
 * line through the Console and then moves to the next line.
 */
#include "console/format.h"

#include "console/keyboard.h"
#include "runtime/short_text.h"

namespace console {

std::string TwoDigitText(uint16_t value, char separator) {
  // Only values 0-9 get a leading zero; larger values keep all their digits, e.g. 123 gives "123".
  std::string text = value < 10 ? "0" + std::to_string(value) : std::to_string(value);
  if (separator != 0) text.push_back(separator);
  return text;
}

std::string NumberText(uint16_t value, uint16_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string SeparatorLine() { return std::string(65, static_cast<char>(196)); }

std::string FormatColumns(std::string_view left, std::string_view right, int32_t indent, int32_t width) {
  std::string line(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
  line.append(left);
  if (!right.empty()) {
    // Computed in 64 bits, so a huge width or long texts cannot overflow. A negative indent adds
    // no blanks but still widens the gap: indent -3, width 6 and "ab", "cd" give 6+3-2-2 = 5
    // blanks.
    const int64_t gap = int64_t{width} - indent - static_cast<int64_t>(left.size()) - static_cast<int64_t>(right.size());
    if (gap > 0) line.append(static_cast<std::size_t>(gap), ' ');
    line.append(right);
  }
  return runtime::CutShort(std::move(line));
}

void WriteColumns(Console& console, std::string_view left, std::string_view right, int32_t indent, int32_t width) {
  console.Write(FormatColumns(left, right, indent, width));
  NewLine(console);
}

}  // namespace console
