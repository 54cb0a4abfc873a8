// Code page 437, the byte set the program writes, shown on a terminal that
// speaks UTF-8 or only ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

enum class GlyphMode { Utf8, Ascii };

/// The Unicode code point that code-page-437 byte `cp437` draws (its glyph
/// also for the control range 1-31 and 127).
char32_t Cp437ToUnicode(uint8_t cp437);
/// The terminal bytes that show the glyph of `cp437`: UTF-8, or a plain ASCII
/// look-alike ('-' for the horizontal rule, '>' for the right triangle...).
std::string GlyphBytes(uint8_t cp437, GlyphMode mode);
/// The code-page-437 byte that draws `codePoint`; '?' when it has none.
char UnicodeToCp437(char32_t codePoint);
/// `codePoint` encoded as UTF-8.
std::string EncodeUtf8(char32_t codePoint);
/// The bytes a console's keys give when `text` (UTF-8) is typed: with `mode`
/// Utf8 (a UTF-8 terminal, the Windows console) each character's
/// code-page-437 byte, '?' for one without and for a byte that is no UTF-8;
/// with Ascii the bytes as they are, as such a terminal sends them.
std::string TypedBytes(std::string_view text, GlyphMode mode);

/// True when the process's character-type locale encodes UTF-8; main sets
/// the locale from the environment (LC_ALL/LC_CTYPE/LANG) before asking.
bool LocaleIsUtf8();

}  // namespace console
