// The system's own words for an error code: the one place that makes them.
#pragma once

#include <string>

namespace runtime {

/// The words for `code`, in one line without the system's full stop, as
/// strerror gives them: on POSIX systems an errno value; on Windows a system
/// error code (GetLastError, WSAGetLastError), "error N" when the system has
/// no words for it.
std::string SystemErrorText(int code);

}  // namespace runtime
