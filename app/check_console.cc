#include "app/check_console.h"

namespace app {

namespace {
constexpr char kEsc = 27;
}  // namespace

bool CheckConsole::EscWaiting() { return signals_.came() && !escDelivered_; }

bool CheckConsole::KeyPressed() { return interactive_ ? real_.KeyPressed() : EscWaiting(); }

char CheckConsole::ReadKey() {
  if (interactive_) return real_.ReadKey();
  // Only an end signal's Esc is ever waiting; after it, reads end at once.
  escDelivered_ = escDelivered_ || signals_.came();
  return kEsc;
}

console::KeyEvent CheckConsole::ReadKeyEvent() {
  if (interactive_) return real_.ReadKeyEvent();
  escDelivered_ = escDelivered_ || signals_.came();
  return console::KeyEvent{console::scan::kEsc, kEsc, 0};
}

bool CheckConsole::WaitForKey(std::chrono::milliseconds timeout) {
  if (interactive_) return real_.WaitForKey(timeout);
  if (!EscWaiting() && !signals_.came()) signals_.await(timeout);
  return EscWaiting();
}

std::string CheckConsole::ReadLine() { return interactive_ ? real_.ReadLine() : std::string(); }

bool CheckConsole::TakeEsc() {
  if (interactive_) return real_.TakeEsc();
  // Without an operator the input is not read: it would read as an end.
  signals_.drain();
  if (!EscWaiting()) return false;
  escDelivered_ = true;
  return true;
}

std::vector<std::intptr_t> CheckConsole::StopHandles() {
  return interactive_ ? real_.StopHandles() : signals_.handles();
}

bool CheckConsole::EndRequested() { return interactive_ ? real_.EndRequested() : signals_.came(); }

}  // namespace app
