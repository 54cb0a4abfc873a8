// Waiting on a descriptor against a monotonic deadline, waking also for the
// operator's stop: the one wait of every POSIX line (tty and socket).
#pragma once

#include <chrono>

#include "serial/operator_stop.h"
#include "serial/policy/line_transport.h"

namespace serial {

/// Waits for `events` on fd (on nothing but the stop when fd < 0) until the
/// deadline, and for the stop's wake handles: Stopped once `stop` says it is
/// requested; Ready with the fd's revents (also a hang-up or an error) in
/// `revents`. A deadline already passed still looks once, so what has
/// arrived is seen. A signal only shortens the wait it interrupted: the stop
/// is asked, then the rest is waited again.
Waited WaitForDescriptor(int fd, short events, Instant deadline, OperatorStop& stop, short* revents = nullptr);

}  // namespace serial
