// The single-key menu: live values, one key, its command; and the exit steps.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "session/session_context.h"

namespace session {

/// Lift steps of the Up and Down keys, with and without Shift.
inline constexpr uint16_t kLiftStep = 20;
inline constexpr uint16_t kLiftStepShifted = 200;
/// How long a single turn step waits for the turn axis before giving up.
inline constexpr int kTurnStepPatienceMs = 5000;

/// Runs passes while the link is up, Esc is not pending and the console stays.
void RunMenuLoop(SessionContext& session);
/// Takes one key press as the menu's key: Esc requests the end, any other
/// key runs its command (BEL for a key without one).
void HandleKey(SessionContext& session, const console::KeyEvent& key);
/// Lift commands f, F, b, B, t, T; false for any other key.
bool RunLiftCommand(SessionContext& session, char key);
/// Waits for the turn axis to report free; false on Esc or after the patience ran out.
bool AwaitTurnAxis(SessionContext& session);
/// Flush, reset when the link is up, "CQ".
void RunExitSteps(SessionContext& session);

}  // namespace session
