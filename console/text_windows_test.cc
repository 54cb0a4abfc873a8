/*
 * Checks the Windows console conversions on hand-built values: key records to key events or none,
 * code-page-437 bytes to UTF-16 with controls kept or shown as glyphs, and colour pairs to
 * attribute words.
 */
#include "console/text_windows.h"

#include <gtest/gtest.h>

namespace console {
namespace {

// Builds a record with repeat count 1 and every other field zeroed, so each case sets only what it
// tests. virtualKey defaults to 0, which the fallback for a missing character leaves at character
// 0.
KEY_EVENT_RECORD Record(bool down, WORD scanCode, wchar_t character, DWORD state = 0, WORD virtualKey = 0) {
  KEY_EVENT_RECORD record{};
  record.wVirtualKeyCode = virtualKey;
  record.bKeyDown = down ? TRUE : FALSE;
  record.wRepeatCount = 1;
  record.wVirtualScanCode = scanCode;
  record.uChar.UnicodeChar = character;
  record.dwControlKeyState = state;
  return record;
}

// Scan codes and shift state pass through unchanged. A zero character is replaced from the virtual
// key only for Esc, Backspace, Return and Tab, so the Up arrow keeps 0.
TEST(WindowsKeys, KeyPressesKeepScanCodeCharacterAndShiftState) {
  const struct {
    KEY_EVENT_RECORD record;
    uint16_t scanCode;
    char character;
    uint32_t state;
  } cases[] = {
      {Record(true, 72, 0), scan::kUp, 0, 0},
      {Record(true, 72, 0, SHIFT_PRESSED | ENHANCED_KEY), scan::kUp, 0, SHIFT_PRESSED | ENHANCED_KEY},
      {Record(true, 80, 0, ENHANCED_KEY), scan::kDown, 0, ENHANCED_KEY},
      {Record(true, 1, 27, 0, VK_ESCAPE), scan::kEsc, 27, 0},
      // Keys whose record leaves their control character out still type it.
      {Record(true, 1, 0, 0, VK_ESCAPE), scan::kEsc, 27, 0},
      {Record(true, 14, 0, 0, VK_BACK), scan::kBackspace, 8, 0},
      {Record(true, 28, 0, 0, VK_RETURN), scan::kEnter, '\r', 0},
      {Record(true, 15, 0, 0, VK_TAB), scan::kTab, '\t', 0},
      {Record(true, 72, 0, 0, VK_UP), scan::kUp, 0, 0},
      {Record(true, 33, L'F', SHIFT_PRESSED), 33, 'F', SHIFT_PRESSED},
      {Record(true, 28, L'\r'), scan::kEnter, '\r', 0},
      {Record(true, 14, 8), scan::kBackspace, 8, 0},
      {Record(true, 32, 4, LEFT_CTRL_PRESSED), 32, 4, LEFT_CTRL_PRESSED},
      // A letter beyond ASCII arrives as its code-page-437 byte.
      {Record(true, 39, L'\u00f6'), 39, static_cast<char>(0x94), 0},
      {Record(true, 39, L'\u20ac'), 39, '?', 0},
  };
  for (const auto& c : cases) {
    const std::optional<KeyEvent> key = KeyFromRecord(c.record);
    ASSERT_TRUE(key.has_value()) << c.record.wVirtualScanCode;
    EXPECT_EQ(key->scanCode, c.scanCode);
    EXPECT_EQ(key->character, c.character) << c.record.wVirtualScanCode;
    EXPECT_EQ(key->state, c.state);
  }
  // The console's Shift bit is the one ShiftHeld tests.
  EXPECT_EQ(DWORD{kShiftPressed}, DWORD{SHIFT_PRESSED});
}

TEST(WindowsKeys, ReleasesAndModifiersAloneAreNoKeyPress) {
  // Only the low byte of the scan code is compared with the modifier codes, so 0x11D, right Ctrl,
  // is skipped just like left Ctrl (29).
  const KEY_EVENT_RECORD skipped[] = {
      Record(false, 72, 0),                          // release
      Record(false, 30, L'a'),                       // release
      Record(true, 42, 0, SHIFT_PRESSED),            // left Shift
      Record(true, 54, 0, SHIFT_PRESSED),            // right Shift
      Record(true, 29, 0, LEFT_CTRL_PRESSED),        // Ctrl
      Record(true, 0x11D, 0, RIGHT_CTRL_PRESSED),    // right Ctrl: low byte 29
      Record(true, 56, 0, LEFT_ALT_PRESSED),         // Alt
  };
  for (const KEY_EVENT_RECORD& record : skipped) {
    EXPECT_FALSE(KeyFromRecord(record).has_value()) << record.wVirtualScanCode << " " << record.bKeyDown;
  }
}

// ScreenText keeps only CR, LF, BS, BEL and TAB as controls. Esc becomes a glyph, so ESC [2J is
// printed rather than obeyed. The NUL case builds its string with an explicit length so the zero
// byte stays in.
TEST(WindowsScreenText, GlyphsBecomeTheirUnicodeAndControlsStay) {
  const struct {
    std::string cp437;
    std::wstring shown;
  } cases[] = {
      {"Lift", L"Lift"},
      {"\xc4\xc4", L"\u2500\u2500"},
      {"\x10\x11\x1e\x1f", L"\u25ba\u25c4\u25b2\u25bc"},
      {"a\r\nb\b\a\t", L"a\r\nb\b\a\t"},
      // Esc and the other controls are glyphs: no console command can be written.
      {"\x1b[2J", L"\u2190[2J"},
      {std::string("\0\x7f", 2), L" \u2302"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenText(c.cp437), c.shown);
}

TEST(WindowsGlyphText, EveryByteIsItsGlyphControlsIncluded) {
  const struct {
    std::string cp437;
    std::wstring shown;
  } cases[] = {
      {"CC\r\n", L"CC\u266a\u25d9"},
      {"\b\a\t", L"\u25d8\u2022\u25cb"},
      {"\x1b[2J", L"\u2190[2J"},
      {"\xc4\x10", L"\u2500\u25ba"},
  };
  for (const auto& c : cases) {
    const std::wstring shown = GlyphText(c.cp437);
    EXPECT_EQ(shown, c.shown);
    // Every unit at or above space shows that no byte, control or not, reached the console as a
    // control.
    for (wchar_t unit : shown) EXPECT_GE(unit, L' ') << "a control reached the console";
  }
}

TEST(WindowsColours, BlueOnLightGreyIsTheConsolesAttribute) {
  EXPECT_EQ(Attribute(kBlue, kLightGrey), FOREGROUND_BLUE | BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE);
  EXPECT_EQ(Attribute(kLightGrey, kBlack), FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
  EXPECT_EQ(Attribute(kYellow, kRed), FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_RED);
  // Attribute masks each colour with 15, so adding 16 changes nothing. The background shifts into
  // the high four bits.
  EXPECT_EQ(Attribute(kWhite + 16, kBlue + 16), Attribute(kWhite, kBlue));
}

}  // namespace
}  // namespace console
