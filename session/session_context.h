// What the parts of one operator session share: the console, the keyboard
// state, the link, the carousel, the session's variables and the menu's anchors.
#pragma once

#include "carousel/carousel.h"
#include "carousel/session_state.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "hostlink/host_link.h"
#include "session/menu_anchors.h"
#include "session/session_observer.h"

namespace session {

struct SessionContext {
  console::Console& console;
  console::Keyboard& keyboard;
  hostlink::HostLink& link;
  carousel::Carousel& carousel;
  carousel::SessionState& state;
  /// True once the controller answered "CC" and the carousel was activated.
  bool linkUp = false;
  /// Hears what happens, for the service log.
  SessionObserver& events = SessionObserver::None();
  /// Where the live values go; set when the menu screen is drawn.
  MenuAnchors anchors{};

  int Port() const { return state.PortNumber; }
};

}  // namespace session
