// Fixed-width pieces of the screen lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

/// At least two digits (leading zero below 10), then the separator unless it is 0.
std::string TwoDigitText(uint16_t value, char separator);
/// The digits right-aligned in `width` blanks; never cut.
std::string NumberText(uint16_t value, uint16_t width);
/// The horizontal rule: 65 characters of code 196.
std::string SeparatorLine();
/// `indent` blanks, the left text, a gap, and the right text ending in column
/// `width` (no gap when it does not fit or the right text is empty), cut to 255.
std::string FormatColumns(std::string_view left, std::string_view right, int32_t indent, int32_t width);
/// Writes the FormatColumns line at the cursor, followed by NewLine.
void WriteColumns(Console& console, std::string_view left, std::string_view right, int32_t indent, int32_t width);

}  // namespace console
