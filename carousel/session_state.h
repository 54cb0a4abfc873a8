// The program-wide state of one operator session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace carousel {

/// A data word as read from the controller: no value when its replies carried
/// no number. Screens show 0 for it; motions never take it as a position.
using Reading = std::optional<uint16_t>;

// Not camelCase on purpose: the fields are the system's own names
// (`LiftPosition`, `ShovelState`...), and the configuration words keep the
// labels the system gives them (`zXfer`, `CarPos`, `SNbr`...), the same as
// their data words in the register map.
struct SessionState {
  int32_t PortNumber = 0;
  char LastKey = 0;
  uint16_t LiftPosition = 0;
  uint16_t TurnPosition = 0;
  std::string OperatorName;
  Reading zOfs = 0;
  Reading zXfer = 0;
  Reading dzXfer = 0;
  Reading zPth = 0;
  Reading dzPlc = 0;
  Reading CarPos = 0;
  Reading Levels = 0;
  Reading SNbr = 0;
  uint16_t ShovelState = 0;  // 0 in, otherwise out
};

}  // namespace carousel
