/*
 * Models what a VT100-style terminal shows: row-major cells, a 1-based cursor, a pending-wrap flag
 * and a count of lines scrolled off the top. A glyph in the last column only sets wrapPending_,
 * and the next Put does the CR LF, scrolling at the bottom. Blanks from Clear, ScrollUp and Resize
 * take the colours current at that call.
 */
#include "console/terminal_screen_posix.h"

#include <algorithm>

namespace console {

void TerminalScreen::SetColours(int foreground, int background) {
  foreground_ = static_cast<int8_t>(foreground);
  background_ = static_cast<int8_t>(background);
}

CursorPlace TerminalScreen::Put(uint8_t glyph) {
  if (wrapPending_) {
    column_ = 1;
    LineFeed();
  }
  const CursorPlace drawn{column_, row_};
  // Cells are row-major and places 1-based: on 10 columns, place (3,2) is index 1*10+2 = 12.
  cells_[static_cast<std::size_t>((row_ - 1) * columns_ + (column_ - 1))] = ScreenCell{glyph, foreground_, background_};
  if (column_ < columns_) {
    ++column_;
  } else {
    wrapPending_ = true;  // the terminal wraps only when the next character comes
  }
  return drawn;
}

void TerminalScreen::CarriageReturn() {
  column_ = 1;
  wrapPending_ = false;
}

void TerminalScreen::LineFeed(bool returnsToColumn1) {
  wrapPending_ = false;
  if (returnsToColumn1) column_ = 1;
  if (row_ < rows_) {
    ++row_;
  } else {
    ScrollUp(1);
  }
}

void TerminalScreen::ScrollUp(int lines) {
  lines = std::min(lines, rows_);
  const auto shift = static_cast<std::ptrdiff_t>(lines) * columns_;
  std::move(cells_.begin() + shift, cells_.end(), cells_.begin());
  std::fill(cells_.end() - shift, cells_.end(), Blank());
  scrolled_ += lines;
}

void TerminalScreen::Backspace() {
  wrapPending_ = false;
  if (column_ > 1) --column_;
}

void TerminalScreen::Tab() {
  wrapPending_ = false;
  // The next stop is a multiple of 8 plus one: column 3 gives 9, column 9 gives 17, and column 78
  // gives 81, which is clamped to the margin.
  column_ = ((column_ - 1) / 8 + 1) * 8 + 1;
  if (column_ > columns_) column_ = columns_;
}

bool TerminalScreen::MoveTo(int column, int row) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return false;
  column_ = column;
  row_ = row;
  wrapPending_ = false;
  return true;
}

void TerminalScreen::Clear() {
  std::fill(cells_.begin(), cells_.end(), Blank());
  column_ = row_ = 1;
  wrapPending_ = false;
}

void TerminalScreen::Resize(int columns, int rows) {
  columns = columns > 0 ? columns : 80;
  rows = rows > 0 ? rows : 24;
  // Rows that must go to keep the cursor on the screen leave at the top.
  const int dropped = std::max(0, row_ - rows);
  std::vector<ScreenCell> cells(static_cast<std::size_t>(columns * rows), Blank());
  // New row r shows old row r+dropped. With the cursor on row 20 and 10 new rows, old rows 11..20
  // become rows 1..10.
  for (int row = 1; row <= rows && row + dropped <= rows_; ++row) {
    for (int column = 1; column <= columns && column <= columns_; ++column) {
      cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))] = At(column, row + dropped);
    }
  }
  cells_ = std::move(cells);
  columns_ = columns;
  rows_ = rows;
  scrolled_ += dropped;
  row_ -= dropped;
  if (column_ > columns_) column_ = columns_;
  // A cursor left on the last column keeps its pending wrap.
  if (column_ < columns_) wrapPending_ = false;
}

}  // namespace console
