#include "runtime/short_text.h"

namespace runtime {

std::string CutShort(std::string text) {
  if (text.size() > kShortTextMax) text.resize(kShortTextMax);
  return text;
}

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

struct Conversion {
  int64_t value;
  bool digits;  // at least one digit was read
};

Conversion Convert(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Unsigned arithmetic: a hostile reply of many digits wraps instead of overflowing.
  const std::size_t digitsStart = i;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = DigitValue(text[i], base);
    if (d < 0) return {static_cast<int64_t>(value), i > digitsStart};  // stopped early: no sign
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (negative) value = 0 - value;
  return {static_cast<int64_t>(value), i > digitsStart};
}

}  // namespace

int64_t TextToNumber(std::string_view text) { return Convert(text).value; }

std::optional<uint16_t> WellFormedWord(std::string_view reply) {
  if (reply.size() != 5) return std::nullopt;
  uint32_t value = 0;
  for (const char c : reply) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > UINT16_MAX) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::optional<uint16_t> WordOfReply(std::string_view text) {
  const Conversion c = Convert(text);
  if (!c.digits) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint64_t>(c.value));
}

}  // namespace runtime
