// The menu below the header, the places where the live values go, the live
// values themselves and the first readings of turn, lift and shovel.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/clock.h"
#include "session/menu_anchors.h"
#include "session/session_context.h"

namespace session {

/// Rows 10 to 24 under the header; the anchors on the rows the lines really
/// stand on.
MenuAnchors DrawMenuScreen(console::Console& console);
/// Short wait, header, menu, first readings.
void ShowMenuScreen(SessionContext& session, console::Clock& clock);

// The live fields: each writes at its anchor, flushes, and leaves the cursor
// where it was.
/// Writes text at the anchor's place and puts the cursor back.
void WriteField(SessionContext& session, const Anchor& anchor, std::string_view text);
/// The value right-aligned in 5 columns at the lift anchor.
void ShowLiftPosition(SessionContext& session, uint16_t position);
/// Reads the lift into LiftPosition and shows it (0 when it could not be read).
void RefreshLiftPosition(SessionContext& session);
void ShowTurnPosition(SessionContext& session, uint16_t position);
/// "   IN" for 0, "  OUT" otherwise.
void ShowShovelState(SessionContext& session, uint16_t state);
/// LastKey at the prompt anchor, unless it has no character or is Tab.
void EchoMenuKey(SessionContext& session);

}  // namespace session
