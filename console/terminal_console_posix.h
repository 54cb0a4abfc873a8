// The operator's console on a real terminal (xterm and kin, tmux/screen, the
// Linux virtual console).
//
// Principles of operation:
// - A scrolling console: no alternate screen, no curses screen management;
//   capabilities come from terminfo with ANSI fallbacks. The last screen stays
//   visible after the program ends.
// - The cursor is tracked here (TerminalScreen), so WhereX/WhereY are right
//   also after the output scrolled; the size comes from TIOCGWINSZ.
// - One output buffer, written in big chunks by Flush() and before every wait
//   for input. Text is code page 437, shown through the glyph table.
// - Raw keyboard for the whole run (Ctrl+C is character 3). Bytes are decoded
//   into a queue of key events. Whoever asks for a key (KeyPressed, the
//   flush, TakeEsc) first takes in every byte the terminal holds, without
//   waiting; only a blocking read or wait sleeps in poll().
// - The stop is looked for apart from the keys: TakeEsc takes an Esc out of
//   the queue and leaves the other keys where they are. A lone Esc byte counts
//   as the Esc key there at once: taking the start of a key sequence for a
//   stop errs on the safe side. The stop handles are the terminal, the
//   signals' wake pipe and a timer for bytes already read but not decided.
// - End of input (EOF, hang-up, an end signal: terminal_restore_posix.h) delivers
//   one Esc, then EndRequested is true and reads return Esc at once without
//   blocking.
// - The terminal is restored on every way out (terminal_restore), and while
//   the program is stopped (SIGTSTP); on SIGCONT it is raw again.
// - A copy of the screen (TerminalScreen) is drawn again after a stop and
//   after the window changed size, at the next wait for input (never between
//   a cursor save and its restore). A window narrower than kMinimumColumns
//   shows a note instead, until it is wide enough again.
// One TerminalConsole may exist at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <termios.h>

#include "console/colour_choice.h"
#include "console/console.h"
#include "console/glyphs.h"
#include "console/key_decoder_posix.h"
#include "console/key_queue.h"
#include "console/terminal_capabilities_posix.h"
#include "console/terminal_screen_posix.h"

namespace console {

/// The width of the terminal on `outputFd`, or else on `inputFd`; 0 when
/// neither is a terminal that knows its size.
int TerminalColumns(int inputFd, int outputFd);
/// False when `outputFd` is a terminal whose type cannot place the cursor
/// (TERM=dumb and the like); true for anything else.
bool TerminalPlacesCursor(int outputFd);

class TerminalConsole : public Console {
 public:
  /// The console on standard input and output.
  TerminalConsole();
  /// The console on the given descriptors (a pseudo-terminal in tests).
  TerminalConsole(int inputFd, int outputFd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Write(std::string_view text) override;
  void WriteGlyphs(std::string_view text) override;
  void Flush() override;
  void ClrScr() override;
  void GotoXY(int column, int row) override;
  int WhereX() override { return screen_.Column(); }
  int WhereY() override { return screen_.Row(); }
  // Under NO_COLOR the terminal keeps its own colours.
  void TextColor(int colour) override {
    if (!noColour_) foreground_ = colour & 15;
  }
  void TextBackground(int colour) override {
    if (!noColour_) background_ = colour & 15;
  }
  long ScrolledLines() override { return screen_.ScrolledLines(); }

  bool KeyPressed() override;
  char ReadKey() override;
  KeyEvent ReadKeyEvent() override;
  bool WaitForKey(std::chrono::milliseconds timeout) override;
  bool WaitForKeyWatching(const std::vector<std::intptr_t>& watched,
                          std::optional<std::chrono::milliseconds> timeout) override;
  std::string ReadLine() override;
  bool EndRequested() override;
  bool TakeEsc() override;
  std::vector<std::intptr_t> StopHandles() override;

  /// The screen size the console works with.
  int Columns() const { return screen_.Columns(); }
  int Rows() const { return screen_.Rows(); }
  /// The first end signal (terminal_restore_posix.h) that came; 0 if none.
  int EndSignal() const;

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;

  void EnterRawMode();
  void AskCursorPosition();
  void ReadWindowSize();
  void ApplyColours();
  void Emit(char c);
  void EmitGlyph(char c);
  /// Writes `bytes` to the terminal now.
  void Send(std::string_view bytes);
  /// After a stop or a new window size: the terminal raw again, the screen
  /// drawn again at the new size (or the note while it is too narrow).
  void FollowTerminal();
  /// Draws the whole screen copy and puts the cursor back.
  void Repaint();
  void ShowTooNarrow();
  /// Reads and decodes input until a key waits, the input ended, the
  /// deadline passed (none: no limit), or one of `watched` hung up or failed;
  /// true when a key waits.
  bool Pump(std::optional<SteadyTime> deadline, const std::vector<std::intptr_t>& watched = {});
  void DecodeInput(SteadyTime now);
  void ReadInput();
  /// Takes in every byte the terminal holds now, without waiting.
  void ReadWaiting();
  /// Sets decideFd_ to fire when what was already taken in holds an Esc, or
  /// bytes that wait to be decided for TakeEsc; disarms it otherwise.
  void ArmDecision();
  void HandleSignals();
  void EndInput();
  /// Next key, blocking; Esc at once after the end of input.
  KeyEvent NextKey();

  int inputFd_, outputFd_;
  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  termios originalModes_{};
  bool lineFeedReturns_ = false;  // the output adds CR to LF (ONLCR)
  bool linuxConsole_ = false;     // TIOCLINUX answers: shift state from the kernel
  GlyphMode glyphs_ = GlyphMode::Ascii;
  TerminalCapabilities caps_;
  KeyDecoder decoder_;
  TerminalScreen screen_;

  std::string output_;
  bool outputGone_ = false;
  bool tooNarrow_ = false;  // the window is narrower than the screens: output is held back
  int foreground_ = -1, background_ = -1;  // -1: the terminal's own colour
  int shownForeground_ = -1, shownBackground_ = -1;

  std::string input_;
  SteadyTime lastInput_{};
  int decideFd_ = -1;  // a timer among the stop handles, for bytes read but not decided yet
  KeyQueue keys_;
  bool lateCursorReport_ = false;  // the start-up cursor query went unanswered so far
  const bool noColour_ = NoColourAsked();
};

}  // namespace console
