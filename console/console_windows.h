// The operator's console in a Windows console window.
//
// Principles of operation:
// - A scrolling console on the screen buffer: rows count from the top of the
//   window, so the program's screen is what the operator sees; the lines the
//   window or the buffer moved on are counted for ScrolledLines.
// - Text is code page 437, written as UTF-16 (WriteConsoleW), so the rule and
//   the arrow glyphs show whatever the console's code page is.
// - Colours are character attributes; the cursor is the buffer's cursor.
// - Keys come from ReadConsoleInputW, which gives the scan code and the
//   Shift state directly. Processed input is off, as on a raw terminal:
//   Ctrl+C is a key (character 3). A Ctrl+C event that comes all the same
//   (wine makes one of its terminal's interrupt) is taken as that key too.
// - Whoever asks for a key (KeyPressed, the flush, TakeEsc) first takes in
//   the input records that wait, without blocking. TakeEsc takes an Esc out
//   of the queue and leaves the other keys where they are.
// - Ctrl+Break, closing the window, log-off and shut-down (and Ctrl+C where
//   the input is no console) deliver one Esc; then EndRequested is true and
//   reads return Esc at once without blocking, as after a hang-up of a
//   terminal.
// - The console's modes, colours and cursor are restored on every way out:
//   the destructor, exit(), and an unhandled fault.
// One WindowsConsole may exist at a time.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "console/colour_choice.h"
#include "console/console.h"
#include "console/key_queue.h"

namespace console {

/// The console's control handler (Ctrl+C, Ctrl+Break, closing the window,
/// log-off, shut-down), as the system calls it on a thread of its own.
BOOL WINAPI ConsoleControlHandler(DWORD type);

class WindowsConsole : public Console {
 public:
  /// The console of the process's standard input and output.
  WindowsConsole();
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  void Write(std::string_view text) override;
  void WriteGlyphs(std::string_view text) override;
  void Flush() override {}
  void ClrScr() override;
  void GotoXY(int column, int row) override;
  int WhereX() override;
  int WhereY() override;
  // Under NO_COLOR the terminal keeps its own colours.
  void TextColor(int colour) override {
    if (!noColour_) foreground_ = colour & 15;
  }
  void TextBackground(int colour) override {
    if (!noColour_) background_ = colour & 15;
  }
  long ScrolledLines() override;

  bool KeyPressed() override;
  char ReadKey() override;
  KeyEvent ReadKeyEvent() override;
  bool WaitForKey(std::chrono::milliseconds timeout) override;
  std::string ReadLine() override;
  bool EndRequested() override;
  bool TakeEsc() override;
  std::vector<std::intptr_t> StopHandles() override;
  /// Whether Ctrl+C, Ctrl+Break, closing the window, log-off or shut-down
  /// ended the session (rather than the end of the input or the operator).
  bool EndSignalled() const;
  /// The control event that ended the session, by name ("CTRL_CLOSE_EVENT");
  /// empty when none did.
  std::string EndEventName() const;

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;

  std::optional<CONSOLE_SCREEN_BUFFER_INFO> BufferInfo() const;
  void ApplyColours();
  /// Writes a run of glyphs or one control (not `glyphs`) and counts the
  /// lines the buffer moved.
  void WriteRun(std::wstring_view run, bool glyphs);
  /// Writes UTF-16 text where the output is not a console, as UTF-8.
  void WriteRedirected(std::wstring_view text);
  /// Reads the waiting input records into the key queue, without blocking.
  void ReadInput();
  /// Takes in what the control handler and the console have delivered.
  void TakeWake();
  /// Reads input until a key waits, the input ended, or the deadline passed
  /// (none: no limit); true when a key waits.
  bool Pump(std::optional<SteadyTime> deadline);
  void TakeEndSignal();
  void EndInput();
  /// Next key, blocking; Esc at once after the end of input.
  KeyEvent NextKey();

  HANDLE input_, output_;
  bool inputIsConsole_ = false;
  bool outputIsConsole_ = false;
  WORD originalAttributes_ = 0;
  const bool noColour_ = NoColourAsked();
  SHORT originTop_ = 0;     // the window's top row when the program started
  SHORT screenTop_ = 0;     // the buffer row of the program's screen row 1
  int rows_ = 25;           // the window's height: the program's screen
  long bufferScrolls_ = 0;  // lines the full buffer moved up under the window

  int foreground_ = -1, background_ = -1;  // -1: the console's own colour
  WORD shownAttributes_ = 0;

  KeyQueue keys_;
};

}  // namespace console
