// Windows only: how the service log keeps its files to the user alone.
#pragma once

#include <string>

namespace servicelog {


/// The security descriptor (SDDL) of a new log file or folder: the current
/// user alone may open it, and nothing is inherited from above; what mode
/// 0600 (0700) is on POSIX. Empty when the user's identity cannot be read.
std::wstring PrivateSddl(bool folder);

}  // namespace servicelog
