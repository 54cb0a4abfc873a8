// Menu keys and their commands as a record of the session names them.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace session {

/// The key as the operator knows it: "F", "Up", "Shift+Up", "Esc", "#65".
std::string MenuKeyText(const console::KeyEvent& key, bool shift);
/// The command the menu runs for the key, as the menu screen names it; ""
/// for a key without one.
std::string_view MenuCommandText(const console::KeyEvent& key, bool shift);

}  // namespace session
