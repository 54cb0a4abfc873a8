// What the console sends to the terminal: strings from the terminal's
// terminfo entry, with plain ANSI sequences where a capability is missing or
// the terminal type is unknown. Key sequences of the entry feed the decoder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace console {

class TerminalCapabilities {
 public:
  /// The entry of $TERM for the terminal on `fd`; ANSI when there is none.
  static TerminalCapabilities FromTerminfo(int fd);
  /// Plain ANSI / xterm sequences only.
  static TerminalCapabilities Ansi();

  /// Clears the screen (in the current background) and homes the cursor.
  const std::string& ClearScreen() const { return clear_; }
  /// Moves the cursor to 1-based `column`, `row`.
  std::string MoveTo(int column, int row) const;
  /// Resets attributes and sets the runtime colours (0-15; -1 keeps the
  /// terminal's default). Bright foregrounds use bold on 8-colour terminals.
  std::string Colours(int foreground, int background) const;
  /// Attributes off, default colours, cursor visible: the way out.
  std::string Restore() const { return reset_ + defaultColours_ + cursorVisible_; }
  int ColourCount() const { return colourCount_; }
  /// False for a terminal whose entry has no cursor addressing (TERM=dumb
  /// and the like): the screens' fixed places cannot be drawn on it. A type
  /// without an entry is taken for ANSI, which can.
  bool PlacesCursor() const { return placesCursor_; }
  /// The terminal's own key sequences with the keys they stand for.
  const std::vector<std::pair<std::string, KeyEvent>>& Keys() const { return keys_; }

 private:
  std::string clear_, reset_, bold_, defaultColours_, cursorVisible_;
  std::string cup_;  // terminfo cursor address; empty: ANSI
  std::string foreground_[16], background_[16];
  int colourCount_ = 8;
  bool placesCursor_ = true;
  std::vector<std::pair<std::string, KeyEvent>> keys_;
};

/// The ANSI colour index of a runtime colour number (1 blue -> 4, 4 red -> 1).
int AnsiColourOf(int runtimeColour);

}  // namespace console
