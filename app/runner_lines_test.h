// The lines the runner's table tries on this system, each in front of the
// simulator that a ServingTest serves: a tty and a tcp:// line on Linux, the
// tcp:// line under wine (no tty there).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/serving_test_support.h"

namespace app::testing {

struct TestLine {
  std::string kind;     // "tty", "tcp"
  std::string device;   // what CAROUSEL_COM1 names
  std::shared_ptr<void> keeps;  // what carries the line while it is used (a relay)
};

/// The lines to the simulator on `served`, which must outlive them only
/// until its stop is raised.
std::vector<TestLine> LinesTo(const sim::ServedLine& served, const sim::StopSignal& stop);

}  // namespace app::testing
