// The link wired to in-memory fakes as the session wires it: a manual clock,
// a screen-grid console, the keyboard state as the operator's stop and a
// fake serial port as COM1. For tests and fuzzers.
#pragma once

#include <cstdint>

#include "console/fake_console.h"
#include "console/keyboard.h"
#include "console/manual_clock_test_support.h"
#include "hostlink/host_link.h"
#include "serial/mapping/port_mapping.h"
#include "serial/port_table.h"
#include "serial/testing/fake_port_test_support.h"
#include "session/keyboard_operator.h"

namespace hostlink {

/// Milliseconds since midnight at which the benches start.
inline constexpr int64_t kStartMs = 10LL * 3600 * 1000;

struct FakeLinkBench {
  static constexpr int kPort = 1;

  explicit FakeLinkBench(int rows = 25, int64_t startMs = kStartMs)
      : clock(startMs), screen(clock, 80, rows) {}

  console::ManualClock clock;
  console::FakeConsole screen;
  console::Keyboard keyboard{screen, clock};
  session::KeyboardOperator keys{keyboard};
  /// The keyboard's wait, for the polls.
  HostLink::Pause pause = [this](int32_t tenths) { keyboard.WaitTenths(tenths); };
  serial::FakeDevice device;
  serial::FakePort& port = device.Add(serial::DevicePathFor(kPort));
  serial::PortTable ports{device};
  HostLink link{ports, keys};
};

}  // namespace hostlink
