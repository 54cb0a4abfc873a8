// Someone else's text on its way to a terminal: a log's, a ports file's, a
// device name from the environment, a controller's reply.
//
// Such a text can hold ESC ] 2 ; ... BEL and set the terminal's title, ESC [ 8 m
// and hide what follows, or a bidirectional control (U+202E and its kin) and
// reverse the rest of its line. Every control character leaves as a visible
// escape, and what leaves is valid UTF-8: the one rule for every such text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

/// Length of the valid UTF-8 sequence at the start of `text` (not empty), 0
/// when there is none (a stray byte, an overlong form, a surrogate, a value
/// past U+10FFFF, a cut sequence); its code point in `codePoint`.
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint);

/// True when `text` as a whole is valid UTF-8.
bool IsUtf8(std::string_view text);

/// C0, DEL, the C1 range U+0080 to U+009F, and the bidirectional controls
/// that reorder what follows them (U+061C, U+200E, U+200F, U+202A to U+202E,
/// U+2066 to U+2069).
bool IsControlCharacter(char32_t codePoint);

/// `text` as a terminal may show it: valid UTF-8 passes, control characters
/// become "\x1b" (C0, DEL) or "\u009b" (C1, bidirectional), and bytes that
/// are not UTF-8 become "\xff".
std::string VisibleText(std::string_view text);

/// True when `text` is valid UTF-8 and holds no control character other
/// than the newline.
bool IsVisibleText(std::string_view text);

}  // namespace runtime
