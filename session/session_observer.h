// What happens in one operator session, for whoever keeps a record of it.
//
// The session calls these as things happen; every call only reports, and an
// observer never changes what the session does or shows. The default does
// nothing, so a session without a record pays nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "carousel/carousel.h"

namespace session {

class SessionObserver : public carousel::CarouselObserver {
 public:

  /// Whether the answer to the safety notice let the session go on.
  virtual void NoticeAnswered(bool /*accepted*/) {}
  /// The port number typed and the device behind it.
  virtual void PortChosen(int /*port*/, std::string_view /*device*/) {}
  /// The port number typed was not a number.
  virtual void PortInvalid() {}
  virtual void OperatorNamed(std::string_view /*name*/) {}
  /// The status that "Open Comport" showed (0 is success).
  virtual void ComportOpened(int /*status*/) {}
  /// Whether the controller answered "CC".
  virtual void LinkResult(bool /*up*/) {}
  /// One configuration word as listed; no value when it could not be read.
  virtual void ConfigurationWord(std::string_view /*label*/, std::optional<uint16_t> /*value*/) {}
  /// The menu took a key; `command` names what it runs ("" for none: a beep).
  virtual void MenuKey(std::string_view /*key*/, std::string_view /*command*/) {}
  /// A command the menu ran has ended.
  virtual void CommandDone() {}
  /// Esc was read, at the menu or during a wait.
  virtual void EscPressed() {}
  /// The exit steps begin.
  virtual void ExitSteps() {}
  /// The line to the controller was found lost for good, at `at`.
  virtual void LineLost(std::chrono::system_clock::time_point /*at*/) {}
  /// The menu screen is up with its first readings: the start-up is over.
  virtual void MenuShown() {}
  /// The answer to "Reset? [Y/N]": true when the reset went ahead.
  virtual void ResetAnswered(bool /*confirmed*/) {}
  /// The live values the menu shows before it waits for a key (shovel: 0 in, 1 out).
  virtual void ReadingsShown(uint16_t /*lift*/, uint16_t /*turn*/, uint16_t /*shovel*/) {}

  /// An observer that does nothing.
  static SessionObserver& None() {
    static SessionObserver none;
    return none;
  }
};

}  // namespace session
