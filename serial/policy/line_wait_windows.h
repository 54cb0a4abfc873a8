// Waiting on a handle against a monotonic deadline, waking also for the
// operator's stop: the one wait of every Windows line (COM and socket).
#pragma once

#include <windows.h>

#include "serial/operator_stop.h"
#include "serial/policy/line_transport.h"

namespace serial {

/// Waits until `handle` is signalled (on nothing but the stop when it is
/// null), the deadline passes, or `stop` says it is requested after one of
/// its wake handles was signalled. A deadline already passed still looks once.
Waited WaitForHandle(HANDLE handle, Instant deadline, OperatorStop& stop);

}  // namespace serial
