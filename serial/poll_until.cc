/*
 * Runs PollUntil as a loop around ppoll, which recomputes the time left on each pass and clamps it
 * at zero, so a retry after EINTR waits only the remainder.
 */
#include "serial/poll_until.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace serial {

short PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // ppoll takes a timespec, so the nanoseconds are split into whole seconds and a remainder
    // below one billion.
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd entry{fd, events, 0};
    const int ready = ppoll(&entry, 1, &wait, nullptr);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return POLLERR;
  }
}

}  // namespace serial
