// What the prompt line says when the session cannot go on as usual: the line
// to the controller was lost, or the exit's reset waits on a controller that
// does not answer or whose reset does not end.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "session/session_context.h"

namespace session {

/// "The line was lost at HH:MM:SS.  Esc ends the session." for a loss at `localTime`.
std::string LineLostText(const std::tm& localTime);
/// The same for a loss at `at`, in local time.
std::string LineLostText(std::chrono::system_clock::time_point at);
/// What the prompt line says while the exit's reset gets no answer.
inline constexpr std::string_view kResetWaitingText = "No answer to the reset: waiting.  Esc ends the wait.";
/// What it says while the exit's reset is answered but does not end.
inline constexpr std::string_view kResetNotEndingText = "The reset does not end: waiting.  Esc ends the wait.";

/// Writes `text` over the prompt line, from its first column (nothing before
/// the menu is drawn); the cursor stays where it was.
void ShowOnPromptLine(SessionContext& session, std::string_view text);
/// Puts the cursor behind `text` on the prompt line: where a key is awaited.
void CursorBehind(SessionContext& session, std::string_view text);

}  // namespace session
