// The menu below the header, the places where the live values go, and the
// first readings of turn, lift and shovel.
#pragma once

#include "console/clock.h"
#include "session/session_context.h"

namespace session {

/// Rows 10 to 24 under the header; sets the four anchors on the rows the
/// lines really stand on.
void DrawMenuScreen(console::Console& console, carousel::SessionState& state);
/// Single readings: turn drive in, turn position, lift position, shovel.
void TakeFirstReadings(SessionContext& session);
/// Short wait, header, menu, first readings.
void ShowMenuScreen(SessionContext& session, console::Clock& clock);

}  // namespace session
