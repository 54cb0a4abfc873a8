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

}  // namespace serial
