// The places on the menu screen where the live values are written.
#pragma once

#include <cstdint>

#include "console/console.h"

namespace session {

/// A screen place that follows its line when the screen scrolls later.
struct Anchor {
  uint16_t column = 0;
  uint16_t row = 0;
  long scrollMark = 0;  // the console's ScrolledLines when the row was taken

  /// Takes the row of the line just written (the cursor row minus 1).
  static Anchor AfterLine(console::Console& console, uint16_t column) {
    return Anchor{column, static_cast<uint16_t>(console.WhereY() - 1), console.ScrolledLines()};
  }
  /// The row the line stands on now.
  int RowNow(console::Console& console) const {
    return row - static_cast<int>(console.ScrolledLines() - scrollMark);
  }
};

/// Set while the menu screen is drawn, on the rows its lines really stand on.
struct MenuAnchors {
  Anchor lift;
  Anchor turn;
  Anchor shovel;
  Anchor prompt;
};

}  // namespace session
