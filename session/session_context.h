// What the parts of one operator session share: the console, the keyboard
// state, the link, the carousel and the session's variables.
#pragma once

#include "carousel/carousel.h"
#include "carousel/session_state.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "link/host_link.h"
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

  int Port() const { return state.PortNumber; }
};

}  // namespace session
