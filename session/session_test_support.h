// Test support: the session's parts on the scripted controller, and the
// operator's keys as the console delivers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "carousel/carousel.h"
#include "console/fake_console.h"
#include "link/scripted_controller_test_support.h"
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
  carousel::Carousel carousel{link, keyboard, state};
  SessionContext session{screen, keyboard, link, carousel, state, true};
};

}  // namespace session::testing
