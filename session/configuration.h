// The link-up branch of the start-up: the carousel's configuration words
// listed as read, then the activation and the initialisation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "carousel/session_state.h"

#include "session/session_context.h"

namespace session {

/// One configuration word: its label on the screen, its data word and the
/// session's field it fills.
struct ConfigurationWord {
  std::string_view label;  // 7 characters: every value starts in column 8
  uint16_t dataWord;
  carousel::Reading carousel::SessionState::*field;
};

/// The eight configuration words in their reading order.
std::span<const ConfigurationWord> ConfigurationWords();

/// Lists the eight configuration words in their reading order, each read
/// with an agreed double reading, then the upper transfer height plus 50.
void ReadConfiguration(SessionContext& session);
/// Writes "Activate ", sets the activation relay, waits for ready, then
/// runs the carousel's initialisation.
void ActivateCarousel(SessionContext& session);

}  // namespace session
