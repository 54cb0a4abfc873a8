// Test support: the session's parts on the scripted controller, and the
// operator's keys as the console delivers them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "carousel/carousel.h"
#include "console/fake_console.h"
#include "hostlink/scripted_controller_test_support.h"
#include "serial/mapping/port_mapping.h"
#include "serial/testing/fake_port_test_support.h"
#include "session/session_context.h"

namespace session::testing {

using hostlink::kStartMs;
using hostlink::testing::RequestsFrom;
using hostlink::testing::ScriptedController;

/// A time far enough after the start-up for keys meant for the menu.
inline constexpr int64_t kMenuMs = kStartMs + 3600LL * 1000;

/// The operator's keys as the console delivers them.
inline console::KeyEvent CharKey(char c) { return console::KeyEvent{console::ScanCodeOf(c), c, 0}; }
inline console::KeyEvent ScanKey(uint16_t scanCode, uint32_t state = 0) {
  return console::KeyEvent{scanCode, 0, state};
}

/// A session's parts on fakes, with COM1 open and the link up.
struct MenuBench : hostlink::testing::ScriptedLinkBench {
  explicit MenuBench(int rows = 25, int64_t startMs = kStartMs) : ScriptedLinkBench(rows, startMs) {
    state.PortNumber = kPort;
  }

  carousel::SessionState state;
  carousel::Carousel carousel{link, keys, state};
  SessionContext session{screen, keyboard, link, carousel, state, true};
};

/// A whole program run on fakes: COM1 answered by the scripted controller,
/// the operator acknowledging, answering the prompts and pressing menu keys.
class ProgramOnFakes : public ::testing::Test {
 protected:
  explicit ProgramOnFakes(int rows = 25) : screen(clock, 80, rows) {
    port.SetResponder([this](const std::string& frame) { return controller.Answer(frame); });
  }

  void Operator(const std::string& portLine, const std::string& name = "Ann") {
    screen.TypeChar('y', kStartMs + 1);
    screen.TypeLine(portLine);
    screen.TypeLine(name);
  }
  /// Menu keys, one a minute from well after the start-up.
  void MenuKeys(const std::vector<console::KeyEvent>& keys) {
    int64_t at = kMenuMs;
    for (const console::KeyEvent& key : keys) {
      screen.TypeKey(key, at);
      at += 60'000;
    }
  }

  console::ManualClock clock{kStartMs};
  console::FakeConsole screen;
  serial::FakeDevice device;
  serial::FakePort& port = device.Add(serial::DevicePathFor(1));
  ScriptedController controller;
};

}  // namespace session::testing
