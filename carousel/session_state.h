// The program-wide state of one operator session.
#pragma once

#include <cstdint>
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

struct SessionState {
  int32_t PortNumber = 0;
  char LastKey = 0;
  uint16_t LiftPosition = 0;
  uint16_t TurnPosition = 0;
  std::string OperatorName;
  uint16_t zOfs = 0;
  uint16_t zXfer = 0;
  uint16_t dzXfer = 0;
  uint16_t zPth = 0;
  uint16_t dzPlc = 0;
  uint16_t CarPos = 0;
  uint16_t Levels = 0;
  uint16_t SNbr = 0;
  uint16_t ShovelState = 0;  // 0 in, otherwise out
  Anchor liftAnchor;
  Anchor promptAnchor;
  Anchor shovelAnchor;
  Anchor turnAnchor;
};

}  // namespace carousel
