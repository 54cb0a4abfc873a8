// What the fatal signals must put back of the serial lines, beside the
// terminal: for console::terminal_restore::AlsoRestore.
#pragma once

namespace app {

/// The lines' own settings back first, then their lock files removed.
/// Async-signal-safe.
void RestoreLinesAndLocks();

}  // namespace app
