#include "app/runner_lines_test.h"

namespace app::testing {

std::vector<TestLine> LinesTo(const sim::ServedLine& served, const sim::StopSignal&) {
  // carousel-sim's own line here is raw TCP through Winsock.
  return {{"tcp", served.Address(), nullptr}};
}

}  // namespace app::testing
