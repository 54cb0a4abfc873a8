// Windows only: how the service log keeps its files to the user alone, and
// the conversions between the system's text and the log's.
#pragma once

#include <string>
#include <string_view>

namespace servicelog {

/// What the system takes and gives (UTF-16) and what the log holds (UTF-8).
std::wstring Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::wstring_view utf16);

/// The security descriptor (SDDL) of a new log file or folder: the current
/// user alone may open it, and nothing is inherited from above; what mode
/// 0600 (0700) is on POSIX. Empty when the user's identity cannot be read.
std::wstring PrivateSddl(bool folder);

}  // namespace servicelog
