// The ports files at the start of every run that touches a port.
#pragma once

#include <optional>

namespace app {

/// Exit status when a ports file is refused.
inline constexpr int kMalformedPortsFile = 2;

/// Reads the user's and the machine's ports files and uses them from now on;
/// when one is refused, says which line and why on standard error and gives
/// the exit status. Nothing has been sent then.
std::optional<int> UsePortsFilesOrRefuse();

}  // namespace app
