// The PC keyboard as the program sees it: which key, with or without Shift,
// types a character. Terminal-free, so the real key decoder and the fake
// console give the same key event for the same byte.
#pragma once

#include <cstdint>

#include "console/console.h"

namespace console {

/// Bits of KeyEvent::state besides kShiftPressed, as the console reports them.
inline constexpr uint32_t kAltPressed = 0x02;
inline constexpr uint32_t kCtrlPressed = 0x08;

/// More PC set-1 scan codes, of keys that arrive as sequences or have no character.
namespace scan {
inline constexpr uint16_t kSpace = 57, kHome = 71, kPageUp = 73, kEnd = 79, kPageDown = 81, kInsert = 82,
                          kDelete = 83, kF11 = 87, kF12 = 88;
}  // namespace scan

/// Scan code of a character key on a US PC keyboard (set 1); 0 when unknown.
uint16_t ScanCodeOfChar(char c);

/// The key event of a single byte typed on its own: its key, Shift for the
/// upper row of a key, Ctrl for control codes (Enter for CR and LF,
/// Backspace for BS and DEL).
KeyEvent KeyOfByte(char c);

}  // namespace console
