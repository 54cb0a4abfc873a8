// The fake console against the real thing it stands for: the keys it types
// are the keys the terminal's decoder gives, and glyph writes fill cells.
#include "console/fake_console.h"

#include <gtest/gtest.h>

#include <string>

#include "console/key_decoder_posix.h"

namespace console {
namespace {

// Checks, byte by byte, that TypeChar gives the same scan code, character and state that the POSIX
// decoder gives for that single byte. The bytes are Enter, Tab, Backspace, Esc and every printable
// ASCII character from 32 to 126.
TEST(FakeConsoleTest, TypesTheKeyEventsTheDecoderGivesForTheSameByte) {
  ManualClock clock;
  FakeConsole screen(clock);
  const KeyDecoder decoder;
  std::string bytes = "\r\t\b\x1b";
  for (int c = 32; c < 127; ++c) bytes.push_back(static_cast<char>(c));
  for (char c : bytes) {
    screen.TypeChar(c);
    const KeyEvent typed = screen.ReadKeyEvent();
    // With overdue true, a lone Esc decodes as the Esc key instead of NeedMore, so every byte
    // here, Esc included, yields a Key.
    const DecodeResult decoded = decoder.Decode(std::string(1, c), /*overdue=*/true);
    ASSERT_EQ(decoded.status, DecodeStatus::Key) << int(c);
    EXPECT_EQ(typed.scanCode, decoded.key.scanCode) << "'" << c << "'";
    EXPECT_EQ(typed.character, decoded.key.character) << "'" << c << "'";
    EXPECT_EQ(typed.state, decoded.key.state) << "'" << c << "'";
  }
}

// 'F' and 'f' share one scan code and differ only in state, and '?' is a shifted sign on the PC
// layout, so it also carries kShiftPressed.
TEST(FakeConsoleTest, CapitalsAndShiftedSignsComeWithShift) {
  ManualClock clock;
  FakeConsole screen(clock);
  screen.TypeText("Ff?");
  const KeyEvent capital = screen.ReadKeyEvent();
  const KeyEvent small = screen.ReadKeyEvent();
  const KeyEvent question = screen.ReadKeyEvent();
  EXPECT_EQ(capital.scanCode, 33);
  EXPECT_EQ(capital.state, kShiftPressed);
  EXPECT_EQ(small.scanCode, 33);
  EXPECT_EQ(small.state, 0u);
  EXPECT_EQ(question.scanCode, 53);
  EXPECT_EQ(question.state, kShiftPressed);
}

// WriteGlyphs puts CR, LF, BS, Tab and BEL into cells. The 19 prompt characters, 7 glyph cells and
// '!' leave the cursor at column 28 of row 1, and no bell is counted.
TEST(FakeConsoleTest, WriteGlyphsPutsEveryByteInACellAndNeverMovesOrRings) {
  ManualClock clock;
  FakeConsole screen(clock);
  screen.Write("Please select now >");
  screen.WriteGlyphs("\r\nOK\b\t\a");
  screen.Write("!");
  EXPECT_EQ(screen.Row(1), "Please select now >\r\nOK\b\t\a!");
  EXPECT_EQ(screen.WhereX(), 28);
  EXPECT_EQ(screen.WhereY(), 1);
  EXPECT_EQ(screen.Bells(), 0);
  // Write still acts on them.
  screen.Write("\r\n\a");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 2);
  EXPECT_EQ(screen.Bells(), 1);
}

}  // namespace
}  // namespace console
