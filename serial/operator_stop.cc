/*
 * Supplies one shared stop that never fires, for lines without an operator, and gives a held stop
 * no wake handles, so no wait wakes for it.
 */
#include "serial/operator_stop.h"

namespace serial {

namespace {

class NeverStops : public OperatorStop {
 public:
  std::vector<std::intptr_t> WakeHandles() override { return {}; }
  bool Requested() override { return false; }
};

}  // namespace

OperatorStop& NoOperatorStop() {
  static NeverStops never;
  return never;
}

std::vector<std::intptr_t> HoldableStop::WakeHandles() {
  if (held_) return {};
  return stop_.WakeHandles();
}

}  // namespace serial
