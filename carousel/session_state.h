// The program-wide state of one operator session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"

namespace carousel {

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

/// A data word as read from the controller: no value when its replies carried
/// no number. Screens show 0 for it; motions never take it as a position.
using Reading = std::optional<uint16_t>;

struct SessionState {
  int32_t PortNumber = 0;
  char LastKey = 0;
  uint16_t LiftPosition = 0;
  uint16_t TurnPosition = 0;
  std::string OperatorName;
  Reading zOfs = 0;
  Reading zXfer = 0;
  Reading dzXfer = 0;
  Reading zPth = 0;
  Reading dzPlc = 0;
  Reading CarPos = 0;
  Reading Levels = 0;
  Reading SNbr = 0;
  uint16_t ShovelState = 0;  // 0 in, otherwise out
  Anchor liftAnchor;
  Anchor promptAnchor;
  Anchor shovelAnchor;
  Anchor turnAnchor;
};

}  // namespace carousel
