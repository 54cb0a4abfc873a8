// The operator's stop as the serial line's waits see it: Esc and the end
// signals, from the console and the keyboard state the session shares.
//
// The line waits on the console's stop handles too; when one is signalled or
// a wait ends, Requested() looks for the stop as every transaction does
// (Keyboard::LookForStop): an Esc is taken and sets AbortRequested, every
// other key stays queued for the menu or the wait that reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "console/keyboard.h"
#include "serial/operator_stop.h"

namespace hostlink {

class KeyboardStop : public serial::OperatorStop {
 public:
  explicit KeyboardStop(console::Keyboard& keyboard) : keyboard_(keyboard) {}

  std::vector<std::intptr_t> WakeHandles() override { return keyboard_.Screen().StopHandles(); }
  bool Requested() override { return keyboard_.LookForStop(); }

 private:
  console::Keyboard& keyboard_;
};

}  // namespace hostlink
