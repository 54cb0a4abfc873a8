// The single-key menu: live values, one key, its command; and the exit steps.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "session/session_context.h"

namespace session {

/// Lift steps of the Up and Down keys, with and without Shift.
inline constexpr uint16_t kLiftStep = 20;
inline constexpr uint16_t kLiftStepShifted = 200;

/// Runs passes while the link is up, Esc is not pending and the console stays.
void RunMenuLoop(SessionContext& session);
/// Takes one key press as the menu's key: Esc requests the end, any other
/// key runs its command (BEL for a key without one).
void HandleKey(SessionContext& session, const console::KeyEvent& key);
/// Flush, reset when the link is up, flush again, "CQ".
void RunExitSteps(SessionContext& session);

}  // namespace session
