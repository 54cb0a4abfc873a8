// Waiting on a descriptor against a monotonic deadline, for the ports that
// poll a tty or a socket.
#pragma once

#include <chrono>

namespace serial {

/// Waits for `events` on fd until the deadline and gives the revents, 0 on
/// time-out. A deadline already passed still looks once, so what has arrived
/// is seen. A signal only shortens the wait it interrupted: the rest is
/// waited again. POLLERR when the poll itself failed.
short PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace serial
