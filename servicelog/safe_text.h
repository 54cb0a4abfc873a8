// Texts from a log on their way to a terminal, a spreadsheet, a fleet tool or
// a browser.
//
// A log's texts are untrusted: an operator's name can hold ESC ] 2 ; ... BEL
// and set the terminal's title, or ESC [ 8 m and hide what follows. Every
// control character (C0, DEL, the C1 range U+0080 to U+009F and the
// bidirectional controls such as U+202E, which reverse what follows) leaves
// as a visible escape, and every output is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "runtime/visible_text.h"

namespace servicelog {

/// `text` as a terminal may show it (runtime::VisibleText, the one rule).
inline std::string TerminalSafe(std::string_view text) { return runtime::VisibleText(text); }

/// Appends `text` as a JSON string that is also safe on a terminal: control
/// characters as \u00XX, bytes that are not UTF-8 as U+FFFD.
void AppendJsonText(std::string& out, std::string_view text);

/// `text` as one CSV cell, terminal-safe as by TerminalSafe, quoted where it
/// holds a comma or a quote. A text that begins as a spreadsheet's formula
/// may ("=", "+", "-", "@", a tab or a carriage return: "-1+HYPERLINK(...)")
/// gets a leading apostrophe, so that it stays text; a lone "-" or "+" is none.
std::string CsvCell(std::string_view text);

/// `text` as HTML text or an attribute's value: terminal-safe as by
/// TerminalSafe (so a bidirectional control shows as its escape and cannot
/// reorder the page), then & < > " and ' as character references. Markup in
/// a log (an operator named "<script>...") shows as the text it is.
std::string HtmlText(std::string_view text);

/// True when `text` is valid UTF-8 and holds no control character other
/// than the newline.
inline bool IsTerminalSafe(std::string_view text) { return runtime::IsVisibleText(text); }

}  // namespace servicelog
