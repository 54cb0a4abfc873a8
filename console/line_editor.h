// A line typed at a prompt, edited and echoed as it comes: the rules every
// console follows, apart from how it reads a key and draws a character.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

/// Where an echoed character stands: its column, and its row counted with
/// the lines scrolled off, so Backspace finds it across a wrapped line end.
struct EchoPlace {
  int column = 1;
  long row = 1;
};

/// What the console gives the editor.
struct LineKeys {
  std::function<KeyEvent()> next;     // the next key, blocking
  std::function<bool()> inputEnded;    // the input is over: its Esc ends the line
  std::string_view endKeys;            // keys that end the input on an empty line
  std::function<EchoPlace(char)> echo; // draws one typed character where it stands
};

struct TypedLine {
  std::string text;
  bool endsInput = false;  // Esc, or an end key on an empty line: the operator ends the input
};

/// Reads keys until Enter, the end of the input, Esc, or an end key on an
/// empty line. Backspace takes back the last character and blanks its echo on
/// `console`; other control bytes, DEL and characters past the short-text
/// limit are ignored.
TypedLine EditLine(Console& console, const LineKeys& keys);

}  // namespace console
