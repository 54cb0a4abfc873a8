// What the Windows console gives and takes, as plain values: key records to
// key events, code-page-437 text to the UTF-16 that draws it, colours to
// character attributes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

/// The key press a console key record stands for, its repeats not counted;
/// none for a release and for Ctrl, Shift or Alt pressed alone.
std::optional<KeyEvent> KeyFromRecord(const KEY_EVENT_RECORD& record);

/// Code-page-437 bytes as UTF-16 that shows their glyphs; CR, LF, BS, BEL and
/// TAB stay controls, every other byte is a glyph, so nothing written can
/// become a console command.
std::wstring ScreenText(std::string_view cp437);

/// Code-page-437 bytes as UTF-16 that shows the glyph of every one of them,
/// control bytes included: nothing of it moves the cursor or rings.
std::wstring GlyphText(std::string_view cp437);

/// The character attribute of a foreground and a background colour (the
/// runtime's colour numbers are the console's attribute bits).
WORD Attribute(int foreground, int background);

}  // namespace console
