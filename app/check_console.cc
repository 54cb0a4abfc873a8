#include "app/check_console.h"

namespace app {

namespace {
constexpr char kEsc = 27;
}  // namespace

bool CheckConsole::EscWaiting() { return endSignalled_() && !escDelivered_; }

namespace {
// The terminal console takes in what was typed only while a key is waited
// for; a look that waits this long takes it in, and costs no more.
constexpr std::chrono::milliseconds kLook{1};
}  // namespace

bool CheckConsole::KeyPressed() { return interactive_ ? real_.WaitForKey(kLook) : EscWaiting(); }

char CheckConsole::ReadKey() {
  if (interactive_) return real_.ReadKey();
  // Only an end signal's Esc is ever waiting; after it, reads end at once.
  escDelivered_ = escDelivered_ || endSignalled_();
  return kEsc;
}

console::KeyEvent CheckConsole::ReadKeyEvent() {
  if (interactive_) return real_.ReadKeyEvent();
  escDelivered_ = escDelivered_ || endSignalled_();
  return console::KeyEvent{console::scan::kEsc, kEsc, 0};
}

bool CheckConsole::WaitForKey(std::chrono::milliseconds timeout) {
  if (interactive_) return real_.WaitForKey(timeout);
  if (!EscWaiting() && !endSignalled_()) awaitSignal_(timeout);
  return EscWaiting();
}

std::string CheckConsole::ReadLine() { return interactive_ ? real_.ReadLine() : std::string(); }

bool CheckConsole::EndRequested() { return interactive_ ? real_.EndRequested() : endSignalled_(); }

}  // namespace app
