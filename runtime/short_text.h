// Short texts and the controller's text-to-number conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

/// Longest text the system keeps; longer results are cut.
inline constexpr std::size_t kShortTextMax = 255;

/// The text cut to its first 255 characters.
std::string CutShort(std::string text);

/// Converts a reply to a number: blanks, optional sign, digits ("$", "x", "X"
/// or "0x" before them mean hexadecimal). When a non-digit stops the digits,
/// the digits read so far give the value without its sign; empty gives 0.
/// Overlong digit runs wrap in 64 bits rather than overflow.
int64_t TextToNumber(std::string_view text);

/// The low 16 bits of TextToNumber, as stored in a data-word field.
inline uint16_t TextToWord(std::string_view text) {
  return static_cast<uint16_t>(static_cast<uint64_t>(TextToNumber(text)));
}

/// The low 16 bits of the number a reply carries; none when the conversion
/// reads no digit (an empty reply, an error answer).
std::optional<uint16_t> WordOfReply(std::string_view text);

/// A data word exactly as the controller writes it: five decimal digits
/// (leading zeros kept) of a value up to 65535; none for any other reply.
std::optional<uint16_t> WellFormedWord(std::string_view reply);

}  // namespace runtime
