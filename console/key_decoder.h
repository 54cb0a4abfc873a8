// Turns the bytes a terminal sends for key presses into PC key events.
//
// Plain bytes are characters; escape sequences are looked up first in a
// table of known sequences (the terminfo key strings of the terminal plus
// the common xterm, VT and Linux-console forms), then parsed as CSI / SS3
// sequences with xterm's modifier parameter. A lone Esc can only be told
// from the start of a sequence by time: the caller says when the bytes
// that follow an Esc are overdue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace console {

/// Bits of KeyEvent::state besides kShiftPressed, as the console reports them.
inline constexpr uint32_t kAltPressed = 0x02;
inline constexpr uint32_t kCtrlPressed = 0x08;

/// More PC set-1 scan codes of keys that arrive as sequences.
namespace scan {
inline constexpr uint16_t kSpace = 57, kHome = 71, kPageUp = 73, kEnd = 79, kPageDown = 81, kInsert = 82,
                          kDelete = 83, kF11 = 87, kF12 = 88;
}  // namespace scan

/// Scan code of a character key on a US PC keyboard (set 1); 0 when unknown.
uint16_t ScanCodeOfChar(char c);

enum class DecodeStatus {
  Key,       ///< `key` holds a key; `length` bytes were used.
  Skip,      ///< `length` bytes form a sequence of no key the program knows; drop them.
  NeedMore,  ///< The bytes may be the start of a sequence; wait for more.
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::NeedMore;
  std::size_t length = 0;
  KeyEvent key;
};

class KeyDecoder {
 public:
  /// A decoder that knows the built-in xterm / VT / Linux-console sequences.
  explicit KeyDecoder(bool utf8 = false);

  /// Adds (or overrides) a sequence, e.g. one of the terminal's terminfo keys.
  void AddSequence(std::string bytes, KeyEvent key);

  /// Decodes the key at the start of `pending`. With `overdue` false an
  /// incomplete sequence waits for more bytes; with it true the Esc that
  /// begins it is taken as the Esc key.
  DecodeResult Decode(std::string_view pending, bool overdue) const;

 private:
  DecodeResult DecodeEscape(std::string_view pending, bool overdue) const;
  DecodeResult DecodeUtf8(std::string_view pending, bool overdue) const;

  struct Sequence {
    std::string bytes;
    KeyEvent key;
  };
  std::vector<Sequence> table_;
  bool utf8_;
};

/// The key event of a single byte typed on its own (Enter 13, Backspace 8...).
KeyEvent KeyOfByte(char c);

}  // namespace console
