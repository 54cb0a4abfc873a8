// What a terminal shows after the bytes written to it: where its cursor
// stands, and a copy of its cells (character and colours), so the screen can
// be drawn again after the terminal was resized or the program was stopped.
//
// The terminal is never asked: the model follows what a VT100-style terminal
// does with the bytes the console sends: printable characters with the
// deferred auto-wrap at the right margin (the cursor stays on the last column
// until the next character), CR, LF, BS, HT, and scrolling at the bottom row,
// where the new line takes the current colours (as with background colour erase).
#pragma once

#include <cstdint>
#include <vector>

namespace console {

struct CursorPlace {
  int column = 1, row = 1;
};

/// One character place: a code-page-437 byte in runtime colours (-1: the
/// terminal's own colour).
struct ScreenCell {
  uint8_t glyph = ' ';
  int8_t foreground = -1;
  int8_t background = -1;

  bool operator==(const ScreenCell&) const = default;
};

class TerminalScreen {
 public:
  TerminalScreen(int columns = 80, int rows = 24) { Resize(columns, rows); }

  /// The colours the following characters, clears and scrolled-in lines take.
  void SetColours(int foreground, int background);
  /// A printable character; returns where it was drawn.
  CursorPlace Put(uint8_t glyph);
  void CarriageReturn();
  /// With `returnsToColumn1` (the terminal's output adds CR to LF) also a CR.
  void LineFeed(bool returnsToColumn1 = false);
  void Backspace();
  void Tab();
  /// Cursor placement; false (nothing moves) outside the screen.
  bool MoveTo(int column, int row);
  /// Clear screen in the current colours: the cursor goes home.
  void Clear();
  /// New size. The cells keep their places; when fewer rows would leave the
  /// cursor below the bottom, the top rows go as if scrolled off, so places
  /// counted with ScrolledLines stay right.
  void Resize(int columns, int rows);

  int Column() const { return column_; }
  int Row() const { return row_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  long ScrolledLines() const { return scrolled_; }
  /// True after a character in the last column, until the next one wraps.
  bool WrapPending() const { return wrapPending_; }
  /// The cell at 1-based `column`, `row`.
  const ScreenCell& At(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }

 private:
  ScreenCell Blank() const { return ScreenCell{' ', foreground_, background_}; }
  void ScrollUp(int lines);

  int columns_ = 0, rows_ = 0;
  int column_ = 1, row_ = 1;
  bool wrapPending_ = false;
  long scrolled_ = 0;
  int8_t foreground_ = -1, background_ = -1;
  std::vector<ScreenCell> cells_;
};

}  // namespace console
