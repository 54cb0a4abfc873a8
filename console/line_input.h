// Line input of numbers as a Pascal-style runtime reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"

namespace console {

enum class LineNumber { Blank, Value, Invalid };

struct ParsedLine {
  LineNumber kind = LineNumber::Blank;
  int32_t value = 0;
};

/// Blanks, an optional sign, decimal digits, then blanks or the line's end;
/// anything else, or a value outside 32 bits, is invalid.
ParsedLine ParseIntegerLine(std::string_view line);

/// Reads lines until one holds a number (blank lines are skipped, as the
/// runtime skips line ends before a number); nothing on invalid input or at
/// the end of input.
std::optional<int32_t> ReadInteger(Console& console);

}  // namespace console
