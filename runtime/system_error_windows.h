// Windows only: the system's own words for an error code.
#pragma once

#include <string>

namespace runtime {

/// One line, without the system's full stop (as strerror gives it); "error N"
/// when the system has no words for the code.
std::string SystemErrorText(unsigned long code);

}  // namespace runtime
