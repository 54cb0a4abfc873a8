// The console a check takes the operator's stop from.
//
// At a terminal (a console window) the operator's keys are read as in a
// session, so Esc stops the check. A monitoring job has no one typing: its
// input is closed or empty, which would read as an end; there only the end
// signals stop the check, each delivering one Esc as the real console does.
// A check writes nothing on the console: its result is printed after.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/console.h"

namespace app {

class CheckConsole : public console::Console {
 public:
  /// What a check needs of the platform without an operator: whether an end
  /// signal came, a wait for one of at most the given time, the handles a
  /// line's wait watches for one, and the emptying of those handles.
  struct Signals {
    std::function<bool()> came;
    std::function<void(std::chrono::milliseconds)> await;
    std::function<std::vector<std::intptr_t>()> handles;
    std::function<void()> drain;
  };

  /// `real` is the platform's console; `interactive`: its input is the
  /// operator's.
  CheckConsole(console::Console& real, bool interactive, Signals signals)
      : real_(real), interactive_(interactive), signals_(std::move(signals)) {}

  void Write(std::string_view text) override { real_.Write(text); }
  void WriteGlyphs(std::string_view text) override { real_.WriteGlyphs(text); }
  void Flush() override { real_.Flush(); }
  void ClrScr() override { real_.ClrScr(); }
  void GotoXY(int column, int row) override { real_.GotoXY(column, row); }
  int WhereX() override { return real_.WhereX(); }
  int WhereY() override { return real_.WhereY(); }
  void TextColor(int colour) override { real_.TextColor(colour); }
  void TextBackground(int colour) override { real_.TextBackground(colour); }
  long ScrolledLines() override { return real_.ScrolledLines(); }

  bool KeyPressed() override;
  char ReadKey() override;
  console::KeyEvent ReadKeyEvent() override;
  bool WaitForKey(std::chrono::milliseconds timeout) override;
  std::string ReadLine() override;
  bool TakeEsc() override;
  std::vector<std::intptr_t> StopHandles() override;
  bool EndRequested() override;

 private:
  /// Without an operator: the one Esc an end signal delivers, while it waits.
  bool EscWaiting();

  console::Console& real_;
  bool interactive_;
  Signals signals_;
  bool escDelivered_ = false;
};

}  // namespace app
