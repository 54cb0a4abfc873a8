/*
 * Maps each code-page-437 byte to a Unicode code point and a printable ASCII look-alike, and
 * converts between these and terminal bytes. GlyphOf is the single lookup behind Cp437ToUnicode
 * and GlyphBytes. It reads bytes 0-31 from kLow, 32-126 from a table built on first use, 127 from
 * kDel and 128-255 from kHigh. For the reverse direction, UnicodeToCp437 searches only printable
 * ASCII and kHigh. TypedBytes uses that search to turn UTF-8 text into the bytes a console's keys
 * would give.
 */
#include "console/glyphs.h"

#include "runtime/visible_text.h"

namespace console {

namespace {

// One entry per byte: the code point written in UTF-8 mode, and the single byte written in ASCII
// mode.
struct Glyph {
  char32_t unicode;
  char ascii;  // stand-in on a terminal without UTF-8
};

// Bytes 0-31: the glyphs the PC screen draws for the control codes.
constexpr Glyph kLow[32] = {
    {0x0020, ' '}, {0x263A, '@'}, {0x263B, '@'}, {0x2665, '*'}, {0x2666, '*'}, {0x2663, '*'}, {0x2660, '*'},
    {0x2022, '*'}, {0x25D8, '#'}, {0x25CB, 'o'}, {0x25D9, '#'}, {0x2642, '*'}, {0x2640, '*'}, {0x266A, '*'},
    {0x266B, '*'}, {0x263C, '*'}, {0x25BA, '>'}, {0x25C4, '<'}, {0x2195, '|'}, {0x203C, '!'}, {0x00B6, 'P'},
    {0x00A7, 'S'}, {0x25AC, '_'}, {0x21A8, '|'}, {0x2191, '^'}, {0x2193, 'v'}, {0x2192, '>'}, {0x2190, '<'},
    {0x221F, 'L'}, {0x2194, '-'}, {0x25B2, '^'}, {0x25BC, 'v'},
};

// Bytes 128-255 of code page 437.
constexpr Glyph kHigh[128] = {
    // 0x80
    {0x00C7, 'C'}, {0x00FC, 'u'}, {0x00E9, 'e'}, {0x00E2, 'a'}, {0x00E4, 'a'}, {0x00E0, 'a'}, {0x00E5, 'a'},
    {0x00E7, 'c'}, {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00E8, 'e'}, {0x00EF, 'i'}, {0x00EE, 'i'}, {0x00EC, 'i'},
    {0x00C4, 'A'}, {0x00C5, 'A'},
    // 0x90
    {0x00C9, 'E'}, {0x00E6, 'e'}, {0x00C6, 'E'}, {0x00F4, 'o'}, {0x00F6, 'o'}, {0x00F2, 'o'}, {0x00FB, 'u'},
    {0x00F9, 'u'}, {0x00FF, 'y'}, {0x00D6, 'O'}, {0x00DC, 'U'}, {0x00A2, 'c'}, {0x00A3, 'L'}, {0x00A5, 'Y'},
    {0x20A7, 'P'}, {0x0192, 'f'},
    // 0xA0
    {0x00E1, 'a'}, {0x00ED, 'i'}, {0x00F3, 'o'}, {0x00FA, 'u'}, {0x00F1, 'n'}, {0x00D1, 'N'}, {0x00AA, 'a'},
    {0x00BA, 'o'}, {0x00BF, '?'}, {0x2310, '-'}, {0x00AC, '-'}, {0x00BD, '?'}, {0x00BC, '?'}, {0x00A1, '!'},
    {0x00AB, '<'}, {0x00BB, '>'},
    // 0xB0
    {0x2591, '#'}, {0x2592, '#'}, {0x2593, '#'}, {0x2502, '|'}, {0x2524, '+'}, {0x2561, '+'}, {0x2562, '+'},
    {0x2556, '+'}, {0x2555, '+'}, {0x2563, '+'}, {0x2551, '|'}, {0x2557, '+'}, {0x255D, '+'}, {0x255C, '+'},
    {0x255B, '+'}, {0x2510, '+'},
    // 0xC0
    {0x2514, '+'}, {0x2534, '+'}, {0x252C, '+'}, {0x251C, '+'}, {0x2500, '-'}, {0x253C, '+'}, {0x255E, '+'},
    {0x255F, '+'}, {0x255A, '+'}, {0x2554, '+'}, {0x2569, '+'}, {0x2566, '+'}, {0x2560, '+'}, {0x2550, '='},
    {0x256C, '+'}, {0x2567, '+'},
    // 0xD0
    {0x2568, '+'}, {0x2564, '+'}, {0x2565, '+'}, {0x2559, '+'}, {0x2558, '+'}, {0x2552, '+'}, {0x2553, '+'},
    {0x256B, '+'}, {0x256A, '+'}, {0x2518, '+'}, {0x250C, '+'}, {0x2588, '#'}, {0x2584, '#'}, {0x258C, '#'},
    {0x2590, '#'}, {0x2580, '#'},
    // 0xE0
    {0x03B1, 'a'}, {0x00DF, 'B'}, {0x0393, 'G'}, {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'}, {0x00B5, 'u'},
    {0x03C4, 't'}, {0x03A6, 'F'}, {0x0398, 'T'}, {0x03A9, 'O'}, {0x03B4, 'd'}, {0x221E, '8'}, {0x03C6, 'f'},
    {0x03B5, 'e'}, {0x2229, 'n'},
    // 0xF0
    {0x2261, '='}, {0x00B1, '+'}, {0x2265, '>'}, {0x2264, '<'}, {0x2320, '('}, {0x2321, ')'}, {0x00F7, '/'},
    {0x2248, '~'}, {0x00B0, 'o'}, {0x2219, '.'}, {0x00B7, '.'}, {0x221A, 'V'}, {0x207F, 'n'}, {0x00B2, '2'},
    {0x25A0, '#'}, {0x00A0, ' '},
};

// Byte 127 gets its own entry because it lies between the printable range and kHigh.
constexpr Glyph kDel = {0x2302, '^'};

const Glyph& GlyphOf(uint8_t b) {
  // Filled once, on the first call, by the lambda: entry i maps byte 32+i to itself, both as code
  // point and as ASCII character. A static local's initializer runs only once, even with
  // concurrent callers.
  static Glyph printable[95];
  static const bool ready = [] {
    for (int i = 0; i < 95; ++i) printable[i] = Glyph{static_cast<char32_t>(32 + i), static_cast<char>(32 + i)};
    return true;
  }();
  (void)ready;
  // The four branches cover every uint8_t value, so no index leaves its table; e.g. byte 200 reads
  // kHigh[72].
  if (b < 32) return kLow[b];
  if (b < 127) return printable[b - 32];
  if (b == 127) return kDel;
  return kHigh[b - 128];
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t cp437) { return GlyphOf(cp437).unicode; }

// Standard UTF-8 lengths: one byte below 0x80, two below 0x800, three below 0x10000, otherwise
// four. For example, 0xE9 gives 0xC3 0xA9.
std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

std::string GlyphBytes(uint8_t cp437, GlyphMode mode) {
  const Glyph& g = GlyphOf(cp437);
  // ASCII mode always yields exactly one byte per glyph, so ASCII output keeps one byte per screen
  // cell.
  if (mode == GlyphMode::Ascii) return std::string(1, g.ascii);
  return EncodeUtf8(g.unicode);
}

std::string TypedBytes(std::string_view text, GlyphMode mode) {
  // Without UTF-8 the bytes pass through unchanged, including any bytes from 0x80 upward.
  if (mode == GlyphMode::Ascii) return std::string(text);
  std::string typed;
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    // Utf8Sequence gives the length of the sequence at i and fills codePoint, or returns 0 for
    // bytes that are not UTF-8. In that case the one byte becomes '?' and decoding resumes at the
    // next byte, so "J\xfcrgen" gives "J?rgen".
    const std::size_t length = runtime::Utf8Sequence(text.substr(i), codePoint);
    typed.push_back(length == 0 ? '?' : UnicodeToCp437(codePoint));
    i += length == 0 ? 1 : length;
  }
  return typed;
}

char UnicodeToCp437(char32_t codePoint) {
  // Printable ASCII maps to itself, and the high half is scanned linearly. Code points that kLow
  // or kDel draw are not searched, so they give '?'.
  if (codePoint >= 32 && codePoint < 127) return static_cast<char>(codePoint);
  for (int b = 128; b < 256; ++b) {
    if (kHigh[b - 128].unicode == codePoint) return static_cast<char>(b);
  }
  return '?';
}

}  // namespace console
