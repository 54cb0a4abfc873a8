// What the carousel's operations need of the operator: the stop, the waits
// it ends, and whether a key was typed, which ends a test cycle.
//
// The session gives its keyboard state (session/keyboard_operator.h): the
// waits take in the keys typed meanwhile, Esc is the stop.
#pragma once

#include <cstdint>

#include "console/clock.h"
#include "serial/operator_stop.h"

namespace carousel {

class Operator : public serial::OperatorStop {
 public:
  /// True while a stop seen earlier stands; looks for no new one.
  virtual bool Stopped() const = 0;
  /// Waits n units of about a tenth of a second (ticks of the 18.2 Hz
  /// clock), taking in the keys typed meanwhile; ends at once on the stop.
  virtual void WaitTenths(int32_t n) = 0;
  /// True when a key other than Esc was typed during the waits since the
  /// last LetGo.
  virtual bool KeyTyped() const = 0;
  /// The clock of the waits, for a plain delay that leaves the keys queued.
  virtual console::Clock& Time() = 0;
};

}  // namespace carousel
