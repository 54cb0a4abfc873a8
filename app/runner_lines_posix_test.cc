#include "app/runner_lines_test.h"

#include <gtest/gtest.h>

#include "sim/tcp_relay_posix.h"

namespace app::testing {

std::vector<TestLine> LinesTo(const sim::ServedLine& served, const sim::StopSignal& stop) {
  std::vector<TestLine> lines{{"tty", served.Address(), nullptr}};
  std::string error;
  // Asks for port 0, so the relay's address comes from relay->Address() rather than a fixed port.
  std::shared_ptr<sim::TcpRelay> relay = sim::TcpRelay::Listen(0, served.Address(), error);
  EXPECT_NE(relay, nullptr) << error;
  // When no relay is listening, only the tty line is returned, and the failure has already been
  // recorded.
  if (relay == nullptr) return lines;
  relay->Start(static_cast<int>(stop.Handle()));
  // The relay rides along in keeps, so it lives as long as the line is in use.
  lines.push_back({"tcp", relay->Address(), relay});
  return lines;
}

}  // namespace app::testing
