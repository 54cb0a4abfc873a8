// The single-key menu: live values, one key, its command; and the exit steps.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "session/session_context.h"

namespace session {

/// Runs passes while the link is up, Esc is not pending and the console stays.
void RunMenuLoop(SessionContext& session);
/// Takes one key press as the menu's key: Esc requests the end, any other
/// key runs its command (BEL for a key without one).
void HandleKey(SessionContext& session, const console::KeyEvent& key);
/// The reset, its replies written run together at the cursor as they come.
void ResetShowingReplies(SessionContext& session);
/// Flush, reset when the link is up, flush again, "CQ".
void RunExitSteps(SessionContext& session);

}  // namespace session
