// Texts from a log on their way to a terminal, a spreadsheet or a fleet tool.
//
// A log's texts are untrusted: an operator's name can hold ESC ] 2 ; ... BEL
// and set the terminal's title, or ESC [ 8 m and hide what follows. Every
// control character (C0, DEL and the C1 range U+0080 to U+009F) leaves as a
// visible escape, and every output is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace servicelog {

/// `text` as a terminal may show it: valid UTF-8 passes, control characters
/// become "\x1b" (C0, DEL) or "\u009b" (C1), and bytes that are not UTF-8
/// become "\xff".
std::string TerminalSafe(std::string_view text);

/// Appends `text` as a JSON string that is also safe on a terminal: control
/// characters as \u00XX, bytes that are not UTF-8 as U+FFFD.
void AppendJsonText(std::string& out, std::string_view text);

/// True when `text` is valid UTF-8 and holds no control character other
/// than the newline.
bool IsTerminalSafe(std::string_view text);

/// Length of the valid UTF-8 sequence at the start of `text` (not empty),
/// 0 when there is none; its code point in `codePoint`.
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint);

}  // namespace servicelog
