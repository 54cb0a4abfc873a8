#include "runtime/visible_text.h"

#include <cstdio>

namespace runtime {

std::size_t Utf8Sequence(std::string_view s, char32_t& codePoint) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  std::size_t n = 0;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  codePoint = cp;
  return n;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = Utf8Sequence(text.substr(i), c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool IsControlCharacter(char32_t c) {
  const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                    (c >= 0x2066 && c <= 0x2069);
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || bidi;
}

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escaped[12];
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = Utf8Sequence(text.substr(i), c);
    if (n == 0) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += escaped;
      ++i;
      continue;
    }
    if (IsControlCharacter(c)) {
      std::snprintf(escaped, sizeof escaped, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

bool IsVisibleText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = Utf8Sequence(text.substr(i), c);
    if (n == 0 || (IsControlCharacter(c) && c != '\n')) return false;
    i += n;
  }
  return true;
}

}  // namespace runtime
