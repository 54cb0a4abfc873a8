// An in-memory console for tests: a screen grid with cursor, colours and
// scrolling, scripted keys that arrive at virtual times, scripted input lines.
//
// Its keys behave as the real consoles' do (console_contract_test_support.h
// holds the table all of them pass): a key is there once its time has come,
// whoever asks; TakeEsc takes an Esc from among them and leaves the rest; after
// the end nothing typed later arrives, reads give Esc at once, and another Esc
// comes each KeyQueue::kEndedEscRepeat.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/manual_clock_test_support.h"

namespace console {

class FakeConsole : public Console {
 public:
  explicit FakeConsole(ManualClock& clock, int columns = 80, int rows = 25);

  // Console.
  void Write(std::string_view text) override;
  void WriteGlyphs(std::string_view text) override;
  void Flush() override { ++flushes_; }
  void ClrScr() override;
  void GotoXY(int column, int row) override;
  int WhereX() override { return x_; }
  int WhereY() override { return y_; }
  void TextColor(int colour) override { foreground_ = colour; }
  void TextBackground(int colour) override { background_ = colour; }
  long ScrolledLines() override { return scrolled_; }
  bool KeyPressed() override;
  char ReadKey() override;
  KeyEvent ReadKeyEvent() override;
  bool WaitForKey(std::chrono::milliseconds timeout) override;
  /// No handle is ever signalled here: an in-memory line has none, and is
  /// looked at instead (its LossWatch gives the time-out). With no key
  /// scripted any more it returns at once: a read gives Esc then.
  bool WaitForKeyWatching(const std::vector<std::intptr_t>& watched,
                          std::optional<std::chrono::milliseconds> timeout) override;
  std::string ReadLine() override;
  bool EndRequested() override { return endRequested_; }
  bool TakeEsc() override;

  // Scripting.
  /// A character key (scan code and Shift from the PC layout, as the real
  /// decoder gives them) available from `atMs` on (virtual clock time; 0 = at once).
  void TypeChar(char c, int64_t atMs = 0);
  void TypeText(std::string_view text, int64_t atMs = 0);
  /// A key event as ReadKeyEvent gives it.
  void TypeKey(KeyEvent event, int64_t atMs = 0);
  void TypeLine(std::string line) { lines_.push_back(std::move(line)); }
  /// The terminal went away (or an end signal came): one Esc arrives behind
  /// the keys typed so far, EndRequested turns true, and keys scripted for
  /// later never arrive.
  void RequestEnd();

  // Inspection.
  /// Row text (1-based), trailing blanks removed.
  std::string Row(int row) const;
  /// `length` characters from column, row (1-based).
  std::string At(int column, int row, int length) const;
  int ForegroundAt(int column, int row) const;
  int BackgroundAt(int column, int row) const;
  /// Everything written, in order.
  const std::string& Transcript() const { return transcript_; }
  int Bells() const { return bells_; }
  int Flushes() const { return flushes_; }
  int PendingKeys() const { return static_cast<int>(keys_.size()); }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  struct Cell {
    char c = ' ';
    int foreground = 7;
    int background = 0;
  };
  struct Scripted {
    KeyEvent event;
    int64_t atMs;
  };
  void Put(char c);
  /// `c` into the cell at the cursor, whatever byte it is.
  void PutGlyph(char c);
  void LineFeed();
  Cell& CellAt(int column, int row) { return grid_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))]; }
  const Cell& CellAt(int column, int row) const {
    return grid_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }
  bool Available();
  /// Advances the clock to the next scripted key; false when none is left.
  bool AwaitNextKey();
  /// After the end, with nothing waiting: another Esc once the last is old enough.
  void RepeatEndedEsc();

  ManualClock& clock_;
  int columns_, rows_;
  std::vector<Cell> grid_;
  int x_ = 1, y_ = 1;
  int foreground_ = 7, background_ = 0;
  long scrolled_ = 0;
  std::deque<Scripted> keys_;
  std::deque<std::string> lines_;
  int pendingCode_ = -1;  // second byte of a key without character
  bool endRequested_ = false;
  int64_t lastEndedEscMs_ = 0;
  std::string transcript_;
  int bells_ = 0;
  int flushes_ = 0;
};

/// Scan code of a character key on a PC keyboard (set 1), as ScanCodeOfChar; 0 when unknown.
uint16_t ScanCodeOf(char c);

}  // namespace console
