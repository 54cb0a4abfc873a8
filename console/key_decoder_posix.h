// Turns the bytes a terminal sends for key presses into PC key events.
//
// Plain bytes are characters (their keys from scan_codes). Escape sequences
// are looked up first in a table of known sequences: the terminal's own
// terminfo key strings, added by the console, and built in only the Linux
// console's F1-F5 ("ESC [ [ A" to "E"), which fit no general form. Anything
// else is parsed as a CSI / SS3 sequence with xterm's modifier parameter;
// that is how the xterm, VT and rxvt forms are known. A lone Esc can only be
// told from the start of a sequence by time: the caller says when the bytes
// that follow an Esc are overdue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/scan_codes.h"

namespace console {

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
  /// A decoder whose table holds the Linux console's F1-F5.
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

}  // namespace console
