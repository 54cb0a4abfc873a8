#include "console/scan_codes.h"

#include <string_view>

namespace console {

namespace {

// The four character rows of a US keyboard, unshifted and shifted; a row's
// first key has the scan code in kFirstCode.
constexpr std::string_view kRows[] = {"`1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,./"};
constexpr std::string_view kShiftedRows[] = {"~!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"", "ZXCVBNM<>?"};
constexpr uint16_t kFirstCode[] = {41, 16, 30, 44};
constexpr uint16_t kBackslashKey = 43;

struct Place {
  uint16_t scanCode = 0;
  bool shifted = false;
};

Place PlaceOf(char c) {
  for (int r = 0; r < 4; ++r) {
    for (bool shifted : {false, true}) {
      const std::string_view row = shifted ? kShiftedRows[r] : kRows[r];
      const std::size_t p = row.find(c);
      if (p == std::string_view::npos) continue;
      // '`' sits left of '1', which has code 2.
      if (r == 0) return {p == 0 ? kFirstCode[0] : static_cast<uint16_t>(1 + p), shifted};
      return {static_cast<uint16_t>(kFirstCode[r] + p), shifted};
    }
  }
  switch (c) {
    case '\\': return {kBackslashKey, false};
    case '|': return {kBackslashKey, true};
    case ' ': return {scan::kSpace, false};
    case 27: return {scan::kEsc, false};
    case 8: return {scan::kBackspace, false};
    case 9: return {scan::kTab, false};
    case 13: return {scan::kEnter, false};
    default: return {};
  }
}

}  // namespace

uint16_t ScanCodeOfChar(char c) { return PlaceOf(c).scanCode; }

KeyEvent KeyOfByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  switch (u) {
    case 13: case 10: return KeyEvent{scan::kEnter, 13, 0};
    case 8: case 127: return KeyEvent{scan::kBackspace, 8, 0};
    case 9: return KeyEvent{scan::kTab, 9, 0};
    case 27: return KeyEvent{scan::kEsc, 27, 0};
    case 0: return KeyEvent{3, 0, kCtrlPressed};  // Ctrl+@
    default: break;
  }
  if (u < 27) return KeyEvent{ScanCodeOfChar(static_cast<char>('a' + u - 1)), c, kCtrlPressed};
  if (u < 32) {
    static constexpr char kCtrlPunct[] = {'\\', ']', '6', '-'};
    return KeyEvent{ScanCodeOfChar(kCtrlPunct[u - 28]), c, kCtrlPressed};
  }
  if (u >= 128) return KeyEvent{0, c, 0};
  const Place place = PlaceOf(c);
  return KeyEvent{place.scanCode, c, place.shifted ? kShiftPressed : 0u};
}

}  // namespace console
