// Winsock, started once for the process before its first use: by the
// program's network lines and by carousel-sim's TCP line alike.
#pragma once

namespace runtime {

/// True when Winsock 2.2 is started (WSAStartup, once); false when it could not be.
bool WinsockReady();

}  // namespace runtime
