// The notice the operator must acknowledge before anything is sent.
#pragma once

#include <string_view>

#include "console/console.h"

namespace session {

/// The maker's contact as the notice and the refusal show it.
inline constexpr std::string_view kMakerTown = "CH-6340 Baar";
inline constexpr std::string_view kMakerTelephone = "+41 41 555 27 00";
inline constexpr std::string_view kMakerEmail = "service@dorvane.example";

/// Two blanks, the text, then a line end.
void NoticeLine(console::Console& console, std::string_view text);
/// Clears the screen, shows the notice and its prompt; true only for Y or y.
bool ShowSafetyNotice(console::Console& console);
/// Writes the contact text behind the prompt and waits for one key.
void ShowRefusal(console::Console& console);
/// One key press read without echo; a key without character counts as one
/// key, its code byte is consumed too.
char ReadOneKey(console::Console& console);

}  // namespace session
