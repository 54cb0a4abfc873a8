// The session's keyboard state as the link, the lines and the carousel's
// operations see the operator: Esc and the end signals are the stop, the
// keyboard's waits are theirs, and what was typed during them ends a test.
//
// Requested() looks for the stop as every transaction does
// (Keyboard::LookForStop): an Esc is taken and sets AbortRequested, every
// other key stays queued for the menu or the wait that reads it. The lines
// wait on the console's stop handles too.
#pragma once

#include <cstdint>
#include <vector>

#include "carousel/operator.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "session/session_observer.h"

namespace session {

class KeyboardOperator : public carousel::Operator {
 public:
  explicit KeyboardOperator(console::Keyboard& keyboard) : keyboard_(keyboard) {}

  std::vector<std::intptr_t> WakeHandles() override { return keyboard_.Screen().StopHandles(); }
  bool Requested() override { return keyboard_.LookForStop(); }
  bool Ended() override { return keyboard_.Screen().EndRequested(); }
  void LetGo() override { keyboard_.FlushKeyboard(); }
  bool Stopped() const override { return keyboard_.AbortRequested(); }
  void WaitTenths(int32_t n) override { keyboard_.WaitTenths(n); }
  bool KeyTyped() const override { return !keyboard_.KeyBuffer().empty(); }
  console::Clock& Time() override { return keyboard_.Time(); }

 private:
  console::Keyboard& keyboard_;
};

/// The operator's keys on a console, as a session and a check with someone
/// at the console take them: the keys typed before the start are dropped,
/// and `events` hears of every Esc.
struct OperatorKeys {
  OperatorKeys(console::Console& console, console::Clock& clock, SessionObserver& events) : keyboard(console, clock) {
    keyboard.FlushKeyboard();
    keyboard.OnEsc([&events] { events.EscPressed(); });
  }
  OperatorKeys(const OperatorKeys&) = delete;
  OperatorKeys& operator=(const OperatorKeys&) = delete;

  console::Keyboard keyboard;
  KeyboardOperator stop{keyboard};
};

}  // namespace session
