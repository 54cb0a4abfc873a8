/*
 * Keeps the program's keyboard state on top of a Console. PollKeyboard reads one key into either
 * the abort flag or the key buffer, WaitTenths polls between clock ticks, LookForStop takes only
 * an Esc, and FlushKeyboard resets the flag and the buffer. While the abort flag is set, polls
 * read nothing, so waiting keys stay queued until the flush.
 */
#include "console/keyboard.h"

#include "runtime/short_text.h"

namespace console {

namespace {
constexpr char kEsc = 27;
constexpr char kBackspace = 8;
}  // namespace

void Keyboard::FlushKeyboard() {
  while (console_.KeyPressed()) console_.ReadKey();
  keyBuffer_.clear();
  abortRequested_ = false;
}

char Keyboard::PollKeyboard() {
  if (abortRequested_ || !console_.KeyPressed()) return 0;
  const char c = console_.ReadKey();
  if (c == kEsc) {
    abortRequested_ = true;
    if (onEsc_) onEsc_();
  } else if (c == kBackspace) {
    if (!keyBuffer_.empty()) keyBuffer_.pop_back();
  } else if (keyBuffer_.size() < runtime::kShortTextMax) {
    keyBuffer_.push_back(c);
  }
  return c;
}

bool Keyboard::LookForStop() {
  if (!abortRequested_ && console_.TakeEsc()) {
    abortRequested_ = true;
    if (onEsc_) onEsc_();
  }
  return abortRequested_;
}

void Keyboard::WaitTenths(int32_t n) {
  int64_t ticks = 0;
  for (;;) {
    const TimeOfDay reference = clock_.GetTime();
    for (;;) {
      const TimeOfDay now = clock_.GetTime();
      if (now.hundredths != reference.hundredths || now.second != reference.second) break;
      if (PollKeyboard() == kEsc || abortRequested_) break;
      // Block until a key arrives or the clock is due to change, instead of spinning.
      console_.WaitForKey(clock_.UntilNextTick());
    }
    ++ticks;
    // ticks*10/18 turns 18.2 Hz ticks into tenths. For n = 1, tick 3 gives 30/18 = 1, which is not
    // above 1, and tick 4 gives 2, which ends the wait.
    if (ticks * 10 / 18 > n || abortRequested_) return;
  }
}

KeyEvent Keyboard::ReadKeyEvent() {
  const KeyEvent event = console_.ReadKeyEvent();
  lastKeyState_ = event.state;
  return event;
}

void Keyboard::SaveCursor() {
  savedColumn_ = static_cast<uint8_t>(console_.WhereX());
  savedRow_ = static_cast<uint8_t>(console_.WhereY());
}

void Keyboard::RestoreCursor() { console_.GotoXY(savedColumn_, savedRow_); }

void NewLine(Console& console) {
  console.Write("\r");
  console.Write("\r\n");
}

}  // namespace console
