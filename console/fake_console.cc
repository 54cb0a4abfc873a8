/*
 * A test console driven by a manual clock. Written text goes both into a transcript and into a
 * grid of coloured cells with its own cursor, and a line feed on the bottom row scrolls the grid
 * up. Typed keys are scripted with a time and kept sorted by it; reads jump the clock forward to
 * the next key instead of waiting. RequestEnd drops the keys scripted for later and queues one
 * Esc; once nothing else waits, another Esc comes at each repeat interval. A key without a
 * character reads as 0, and the next read gives its scan code from pendingCode_.
 */
#include "console/fake_console.h"

#include <algorithm>

#include "console/key_queue.h"
#include "console/scan_codes.h"
#include "runtime/short_text.h"

namespace console {

uint16_t ScanCodeOf(char c) { return ScanCodeOfChar(c); }

FakeConsole::FakeConsole(ManualClock& clock, int columns, int rows)
    : clock_(clock), columns_(columns), rows_(rows), grid_(static_cast<std::size_t>(columns * rows)) {}

void FakeConsole::Write(std::string_view text) {
  transcript_.append(text);
  for (char c : text) Put(c);
}

void FakeConsole::WriteGlyphs(std::string_view text) {
  transcript_.append(text);
  for (char c : text) PutGlyph(c);
}

void FakeConsole::Put(char c) {
  switch (c) {
    case '\r': x_ = 1; return;
    case '\n': LineFeed(); return;
    case '\b': if (x_ > 1) --x_; return;
    case '\a': ++bells_; return;
    default: PutGlyph(c); return;
  }
}

void FakeConsole::PutGlyph(char c) {
  Cell& cell = CellAt(x_, y_);
  cell = Cell{c, foreground_, background_};
  // Writing past the last column goes to column 1 of the next line, which can scroll the grid when
  // already on the bottom row.
  if (++x_ > columns_) {
    x_ = 1;
    LineFeed();
  }
}

void FakeConsole::LineFeed() {
  if (y_ < rows_) {
    ++y_;
    return;
  }
  // The rotate moves the top row's cells to the end and the fill blanks them, so every row moves
  // up by one.
  std::rotate(grid_.begin(), grid_.begin() + columns_, grid_.end());
  std::fill(grid_.end() - columns_, grid_.end(), Cell{' ', foreground_, background_});
  ++scrolled_;
}

void FakeConsole::ClrScr() {
  std::fill(grid_.begin(), grid_.end(), Cell{' ', foreground_, background_});
  x_ = y_ = 1;
}

void FakeConsole::GotoXY(int column, int row) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  x_ = column;
  y_ = row;
}

namespace {
constexpr int64_t kEndedEscRepeatMs = KeyQueue::kEndedEscRepeat.count();
}  // namespace

void FakeConsole::RequestEnd() {
  if (endRequested_) return;
  endRequested_ = true;
  const int64_t now = clock_.NowMs();
  // What is typed after the terminal went away is never read.
  keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [now](const Scripted& k) { return k.atMs > now; }),
              keys_.end());
  TypeChar(27, now);
  lastEndedEscMs_ = now;
}

void FakeConsole::RepeatEndedEsc() {
  // An Esc is repeated only when no typed key and no second code waits, so a repeat never comes
  // ahead of keys typed before the end.
  if (!endRequested_ || !keys_.empty() || pendingCode_ >= 0) return;
  // The interval counts from the previous Esc, the end's own Esc included.
  if (clock_.NowMs() - lastEndedEscMs_ < kEndedEscRepeatMs) return;
  lastEndedEscMs_ = clock_.NowMs();
  TypeChar(27, lastEndedEscMs_);
}

bool FakeConsole::Available() {
  RepeatEndedEsc();
  // A scripted key counts only once the clock has reached its time.
  return pendingCode_ >= 0 || (!keys_.empty() && keys_.front().atMs <= clock_.NowMs());
}

bool FakeConsole::TakeEsc() {
  RepeatEndedEsc();
  // Among the keys that have come, in the order they came.
  for (auto key = keys_.begin(); key != keys_.end() && key->atMs <= clock_.NowMs(); ++key) {
    if (key->event.character == 27) {
      keys_.erase(key);
      return true;
    }
  }
  return false;
}

bool FakeConsole::AwaitNextKey() {
  if (Available()) return true;
  if (keys_.empty()) return false;
  // Moves the clock to the first key's time, so a read returns that key at once. With nothing
  // scripted this returns false, and ReadKey gives Esc.
  clock_.Advance(keys_.front().atMs - clock_.NowMs());
  return true;
}

bool FakeConsole::KeyPressed() { return Available(); }

char FakeConsole::ReadKey() {
  if (pendingCode_ >= 0) {
    const char c = static_cast<char>(pendingCode_);
    pendingCode_ = -1;
    return c;
  }
  if (!AwaitNextKey()) return 27;  // end of input reads as Esc
  const KeyEvent event = keys_.front().event;
  keys_.pop_front();
  if (event.character == 0) pendingCode_ = event.scanCode;
  return event.character;
}

KeyEvent FakeConsole::ReadKeyEvent() {
  // The whole event is returned, so a second code still waiting from ReadKey is dropped.
  pendingCode_ = -1;
  if (!AwaitNextKey()) return KeyEvent{scan::kEsc, 27, 0};
  const KeyEvent event = keys_.front().event;
  keys_.pop_front();
  return event;
}

bool FakeConsole::WaitForKey(std::chrono::milliseconds timeout) {
  if (Available()) return true;
  int64_t step = timeout.count();
  if (!keys_.empty()) step = std::min(step, keys_.front().atMs - clock_.NowMs());
  // After the end, with nothing queued, a longer timeout stops at the next repeated Esc.
  if (endRequested_ && keys_.empty()) step = std::min(step, lastEndedEscMs_ + kEndedEscRepeatMs - clock_.NowMs());
  // A key whose time has already passed gives a negative step, which is clamped to 0.
  clock_.Advance(std::max<int64_t>(step, 0));
  return Available();
}

bool FakeConsole::WaitForKeyWatching(const std::vector<std::intptr_t>&,
                                     std::optional<std::chrono::milliseconds> timeout) {
  // With no key scripted any more a read gives Esc at once, as after the end.
  if (Available() || keys_.empty()) return true;
  if (timeout) return WaitForKey(*timeout);
  return AwaitNextKey();
}

std::string FakeConsole::ReadLine() {
  std::string line;
  if (endRequested_ || lines_.empty()) {
    // Once the scripted lines run out, this marks the end and returns an empty line.
    endRequested_ = true;  // no more scripted input: the end of input
  } else {
    line = std::move(lines_.front());
    lines_.pop_front();
  }
  Write(line);
  Write("\r\n");
  return runtime::CutShort(std::move(line));
}

void FakeConsole::TypeChar(char c, int64_t atMs) {
  // The key event a terminal's byte decodes to, but with the character as typed.
  KeyEvent event = KeyOfByte(c);
  // The decoded event keeps its scan code, but the character is the byte as typed.
  event.character = c;
  TypeKey(event, atMs);
}

void FakeConsole::TypeText(std::string_view text, int64_t atMs) {
  for (char c : text) TypeChar(c, atMs);
}

void FakeConsole::TypeKey(KeyEvent event, int64_t atMs) {
  // Keys arrive in the order they are typed, whatever order they were scripted in.
  const auto later = std::upper_bound(keys_.begin(), keys_.end(), atMs,
                                      [](int64_t at, const Scripted& key) { return at < key.atMs; });
  keys_.insert(later, Scripted{event, atMs});
}

std::string FakeConsole::Row(int row) const {
  std::string text = At(1, row, columns_);
  // For a row of only blanks, npos + 1 wraps to 0 and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string FakeConsole::At(int column, int row, int length) const {
  std::string text;
  // A length that runs past the right edge is cut off at columns_.
  for (int c = column; c < column + length && c <= columns_; ++c) text.push_back(CellAt(c, row).c);
  return text;
}

int FakeConsole::ForegroundAt(int column, int row) const { return CellAt(column, row).foreground; }
int FakeConsole::BackgroundAt(int column, int row) const { return CellAt(column, row).background; }

}  // namespace console
