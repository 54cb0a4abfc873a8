// Where a terminal's cursor stands after the bytes written to it.
//
// The terminal is never asked: the model follows what a VT100-style terminal
// does with the bytes the console sends: printable characters with the
// deferred auto-wrap at the right margin (the cursor stays on the last column
// until the next character), CR, LF, BS, HT, and scrolling at the bottom row.
#pragma once

namespace console {

struct CursorPlace {
  int column = 1, row = 1;
};

class TerminalScreen {
 public:
  TerminalScreen(int columns = 80, int rows = 24) { Resize(columns, rows); }

  /// A printable character; returns where it was drawn.
  CursorPlace Put();
  void CarriageReturn();
  /// With `returnsToColumn1` (the terminal's output adds CR to LF) also a CR.
  void LineFeed(bool returnsToColumn1 = false);
  void Backspace();
  void Tab();
  /// Cursor placement; false (nothing moves) outside the screen.
  bool MoveTo(int column, int row);
  /// Clear screen: the cursor goes home.
  void Clear();
  /// New size; the cursor is kept on the screen.
  void Resize(int columns, int rows);

  int Column() const { return column_; }
  int Row() const { return row_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  long ScrolledLines() const { return scrolled_; }
  /// True after a character in the last column, until the next one wraps.
  bool WrapPending() const { return wrapPending_; }

 private:
  int columns_ = 80, rows_ = 24;
  int column_ = 1, row_ = 1;
  bool wrapPending_ = false;
  long scrolled_ = 0;
};

}  // namespace console
