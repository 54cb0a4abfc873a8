// The console the operator sees: a scrolling text screen and the keyboard.
//
// Principles: output is code-page-437 bytes written at the cursor; rows and
// columns count from 1; the implementation knows where the cursor really is,
// also after the screen scrolled. Keys come either as characters (ReadKey,
// a key without character as 0 then its code) or as raw key events with a
// PC scan code and a modifier state (ReadKeyEvent).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

/// Colour numbers as the console runtime numbers them (1 blue, 7 light grey).
enum Colour : int {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
  kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10,
  kLightCyan = 11, kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

/// Bit of KeyEvent::state set when a Shift key was down.
inline constexpr uint32_t kShiftPressed = 0x10;

/// PC set-1 scan codes of the keys the program tells apart.
namespace scan {
inline constexpr uint16_t kEsc = 1, kBackspace = 14, kTab = 15, kEnter = 28,
                          kF1 = 59, kF10 = 68, kUp = 72, kLeft = 75,
                          kRight = 77, kDown = 80;
}  // namespace scan

/// One key press: scan code, character (0 for keys without one), modifiers.
struct KeyEvent {
  uint16_t scanCode = 0;
  char character = 0;
  uint32_t state = 0;
};

/// Columns the program's screens are laid out for.
inline constexpr int kMinimumColumns = 80;

class Console {
 public:
  virtual ~Console() = default;

  /// Writes code-page-437 bytes at the cursor; CR, LF, BS and BEL act as on a terminal.
  virtual void Write(std::string_view text) = 0;
  /// Writes code-page-437 bytes at the cursor, each one drawn as its glyph,
  /// control bytes included: for texts from outside (a controller's replies)
  /// that must never move the cursor or ring.
  virtual void WriteGlyphs(std::string_view text) = 0;
  /// Pushes buffered output to the screen.
  virtual void Flush() = 0;
  /// Clears the screen in the current background colour, cursor to 1,1.
  virtual void ClrScr() = 0;
  virtual void GotoXY(int column, int row) = 0;
  virtual int WhereX() = 0;
  virtual int WhereY() = 0;
  virtual void TextColor(int colour) = 0;
  virtual void TextBackground(int colour) = 0;
  /// Lines the screen has scrolled up since the start; lets a screen place
  /// taken earlier follow its line.
  virtual long ScrolledLines() = 0;

  /// True when a key waits; first takes in, without waiting, every byte the
  /// terminal holds (an escape sequence still arriving is waited for, for
  /// at most its short time-out). Consumes nothing.
  virtual bool KeyPressed() = 0;
  /// Next character without echo, blocking; a key without character gives 0
  /// and then its code. End of input reads as Esc (27).
  virtual char ReadKey() = 0;
  /// Blocks for one key press; modifier keys alone are skipped. End of input
  /// reads as Esc.
  virtual KeyEvent ReadKeyEvent() = 0;
  /// Blocks until a key waits or the time-out passed; true when a key waits.
  virtual bool WaitForKey(std::chrono::milliseconds timeout) = 0;
  /// Blocks until a key waits, one of `watched` is signalled (descriptors on
  /// POSIX, watched for a hang-up or an error only; HANDLEs on Windows), or
  /// the time-out passed (none: no limit); true when a key waits. A console
  /// that cannot wait on handles waits for keys alone.
  virtual bool WaitForKeyWatching(const std::vector<std::intptr_t>& /*watched*/,
                                  std::optional<std::chrono::milliseconds> timeout) {
    if (timeout) return WaitForKey(*timeout);
    while (!WaitForKey(std::chrono::hours(1))) {
    }
    return true;
  }
  /// Reads a line with echo and Backspace, at most 255 characters kept. Esc,
  /// and Ctrl+C or Ctrl+D on an empty line, end the input instead.
  virtual std::string ReadLine() = 0;

  /// The operator's stop, looked for without reading keys: takes in what the
  /// terminal holds and the end signals, without waiting, and takes the first
  /// Esc among the waiting keys (the Esc that an end delivers included).
  /// Every other key stays queued, in order. True when an Esc was taken.
  virtual bool TakeEsc() = 0;
  /// What a wait for the stop also waits on: descriptors on POSIX, HANDLEs on
  /// Windows. Each is signalled only while something new waits that TakeEsc
  /// takes in, so a wait never spins on it; empty when nothing can come.
  virtual std::vector<std::intptr_t> StopHandles() { return {}; }

  /// True once the operator's terminal went away or the program was asked to
  /// stop (hang-up, termination, end of input): the session should end.
  virtual bool EndRequested() = 0;
};

}  // namespace console
