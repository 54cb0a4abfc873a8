// The link-up branch of the start-up: the carousel's configuration words
// listed as read, then the activation and the initialisation.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/session_context.h"

namespace session {

/// Lists the eight configuration words in their reading order, each read
/// with an agreed double reading, then the upper transfer height plus 50.
void ReadConfiguration(SessionContext& session);
/// Writes "Activate ", sets the activation relay, waits for ready, then
/// runs the carousel's initialisation.
void ActivateCarousel(SessionContext& session);

}  // namespace session
