#include "console/glyphs.h"

#include <gtest/gtest.h>

#include <set>

namespace console {
namespace {

struct GlyphCase {
  uint8_t cp437;
  const char* utf8;
  char ascii;
};

TEST(GlyphsTest, TheBytesTheScreensUseShowTheirGlyphs) {
  const GlyphCase cases[] = {
      {196, "\xe2\x94\x80", '-'},  // the horizontal rule
      {16, "\xe2\x96\xba", '>'},   // right triangle
      {17, "\xe2\x97\x84", '<'},   // left triangle
      {30, "\xe2\x96\xb2", '^'},   // up triangle
      {31, "\xe2\x96\xbc", 'v'},   // down triangle
      {179, "\xe2\x94\x82", '|'},  // vertical line
      {218, "\xe2\x94\x8c", '+'},  // corner
      {205, "\xe2\x95\x90", '='},  // double horizontal
      {219, "\xe2\x96\x88", '#'},  // full block
      {132, "\xc3\xa4", 'a'},      // a umlaut
      {225, "\xc3\x9f", 'B'},      // sharp s
      {248, "\xc2\xb0", 'o'},      // degree
      {255, "\xc2\xa0", ' '},      // no-break space
      {27, "\xe2\x86\x90", '<'},   // Esc is drawn, never sent
      {127, "\xe2\x8c\x82", '^'},  // house
      {'A', "A", 'A'},
      {' ', " ", ' '},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(GlyphBytes(c.cp437, GlyphMode::Utf8), c.utf8) << int{c.cp437};
    EXPECT_EQ(GlyphBytes(c.cp437, GlyphMode::Ascii), std::string(1, c.ascii)) << int{c.cp437};
  }
}

TEST(GlyphsTest, UpperHalfIsOneToOneAndAsciiStandInsArePrintable) {
  std::set<char32_t> seen;
  for (int b = 128; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_GE(cp, 0xA0u) << b;
    EXPECT_TRUE(seen.insert(cp).second) << "two bytes draw U+" << std::hex << static_cast<uint32_t>(cp);
    // The way back, used for typed characters, finds the same byte.
    EXPECT_EQ(static_cast<unsigned char>(UnicodeToCp437(cp)), b);
    const std::string ascii = GlyphBytes(static_cast<uint8_t>(b), GlyphMode::Ascii);
    ASSERT_EQ(ascii.size(), 1u);
    EXPECT_TRUE(ascii[0] >= 32 && ascii[0] < 127) << b;
  }
  for (int b = 0; b < 32; ++b) {
    const std::string ascii = GlyphBytes(static_cast<uint8_t>(b), GlyphMode::Ascii);
    EXPECT_TRUE(ascii[0] >= 32 && ascii[0] < 127) << "no control code reaches the terminal: " << b;
  }
  EXPECT_EQ(UnicodeToCp437(0x20AC), '?');  // euro sign: not in the code page
}

TEST(GlyphsTest, Utf8EncodingOfEachLength) {
  EXPECT_EQ(EncodeUtf8(0x41), "A");
  EXPECT_EQ(EncodeUtf8(0xE9), "\xc3\xa9");
  EXPECT_EQ(EncodeUtf8(0x2500), "\xe2\x94\x80");
  EXPECT_EQ(EncodeUtf8(0x1F600), "\xf0\x9f\x98\x80");
}

// A name given on the command line is taken as if typed at the console.
TEST(GlyphsTest, TextTypedIsWhatTheKeysGive) {
  // A UTF-8 terminal's keys and the Windows console give code page 437.
  EXPECT_EQ(TypedBytes("J\xc3\xbcrgen M\xc3\xbcller", GlyphMode::Utf8), "J\x81rgen M\x81ller");
  EXPECT_EQ(TypedBytes("\xe2\x82\xac 5", GlyphMode::Utf8), "? 5");  // no euro sign in the code page
  EXPECT_EQ(TypedBytes("J\xfcrgen", GlyphMode::Utf8), "J?rgen");     // Latin-1, not UTF-8
  // A terminal without UTF-8 sends its bytes as they are.
  EXPECT_EQ(TypedBytes("J\xc3\xbcrgen", GlyphMode::Ascii), "J\xc3\xbcrgen");
  EXPECT_EQ(TypedBytes("", GlyphMode::Utf8), "");
}

}  // namespace
}  // namespace console
