#include "console/text_windows.h"

#include "console/glyphs.h"

namespace console {

namespace {

// Scan codes of the modifier keys, which alone make no key press.
constexpr uint16_t kCtrl = 29, kLeftShift = 42, kRightShift = 54, kAlt = 56;

/// The character a key always types, for records that leave it out (wine
/// reports Esc without its character).
char ControlCharacterOf(WORD virtualKey) {
  switch (virtualKey) {
    case VK_ESCAPE:
      return 27;
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_RETURN:
      return 13;
    default:
      return 0;
  }
}

}  // namespace

std::optional<KeyEvent> KeyFromRecord(const KEY_EVENT_RECORD& record) {
  if (!record.bKeyDown) return std::nullopt;
  const auto low = static_cast<uint16_t>(record.wVirtualScanCode & 0xFF);
  if (low == kCtrl || low == kLeftShift || low == kRightShift || low == kAlt) return std::nullopt;
  KeyEvent key;
  key.scanCode = record.wVirtualScanCode;
  const wchar_t c = record.uChar.UnicodeChar;
  // The program reads code-page-437 characters.
  key.character = c < 128 ? static_cast<char>(c) : UnicodeToCp437(static_cast<char32_t>(c));
  if (c == 0) key.character = ControlCharacterOf(record.wVirtualKeyCode);
  key.state = record.dwControlKeyState;
  return key;
}

std::wstring ScreenText(std::string_view cp437) {
  std::wstring text;
  text.reserve(cp437.size());
  for (const char c : cp437) {
    switch (c) {
      case '\r':
      case '\n':
      case '\b':
      case '\a':
      case '\t':
        text.push_back(static_cast<wchar_t>(c));
        break;
      default:
        // The table's glyphs all lie in the basic plane: one UTF-16 unit each.
        text.push_back(static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(c))));
    }
  }
  return text;
}

std::wstring GlyphText(std::string_view cp437) {
  std::wstring text;
  text.reserve(cp437.size());
  for (const char c : cp437) text.push_back(static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(c))));
  return text;
}

WORD Attribute(int foreground, int background) {
  return static_cast<WORD>((foreground & 15) | ((background & 15) << 4));
}

}  // namespace console
