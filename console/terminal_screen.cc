/*
 * Follows the cursor of a VT100-style terminal from what is written to it, without asking the
 * terminal. A character drawn in the last column sets a pending wrap, which the next Put carries
 * out; line feeds on the bottom row count scrolled lines instead of moving.
 */
#include "console/terminal_screen.h"

namespace console {

CursorPlace TerminalScreen::Put() {
  if (wrapPending_) {
    column_ = 1;
    LineFeed();
  }
  const CursorPlace drawn{column_, row_};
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
    ++scrolled_;
  }
}

void TerminalScreen::Backspace() {
  wrapPending_ = false;
  if (column_ > 1) --column_;
}

void TerminalScreen::Tab() {
  wrapPending_ = false;
  // Next multiple of eight plus one: column 1 goes to 9, 9 to 17, and 80 to 81, which is clamped
  // to 80.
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
  column_ = row_ = 1;
  wrapPending_ = false;
}

void TerminalScreen::Resize(int columns, int rows) {
  // Zero or negative sizes fall back to 80x24.
  columns_ = columns > 0 ? columns : 80;
  rows_ = rows > 0 ? rows : 24;
  if (column_ > columns_) column_ = columns_;
  if (row_ > rows_) row_ = rows_;
  // A cursor still in the last column keeps any pending wrap.
  if (column_ < columns_) wrapPending_ = false;
}

}  // namespace console
