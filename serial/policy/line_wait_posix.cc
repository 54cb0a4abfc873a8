/*
 * Waits with ppoll on one descriptor and the stop's wake handles, rebuilding both and the time
 * left on each pass.
 */
#include "serial/policy/line_wait_posix.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace serial {

Waited WaitForDescriptor(int fd, short events, Instant deadline, OperatorStop& stop, short* revents) {
  using Clock = std::chrono::steady_clock;
  std::vector<pollfd> entries;
  for (;;) {
    entries.assign(1, pollfd{fd, events, 0});
    for (const std::intptr_t handle : stop.WakeHandles()) entries.push_back(pollfd{static_cast<int>(handle), POLLIN, 0});
    // Clamped at zero, so a passed deadline still polls once without blocking.
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const int ready = ppoll(entries.data(), entries.size(), &wait, nullptr);
    if (ready < 0 && errno != EINTR) {
      // The poll itself failed: let the read find out what is wrong.
      if (revents != nullptr) *revents = POLLERR;
      return Waited::Ready;
    }
    // The descriptor's own events are looked at first, so input that arrives together with a stop
    // is still read.
    if (ready > 0 && fd >= 0 && entries[0].revents != 0) {
      if (revents != nullptr) *revents = entries[0].revents;
      return Waited::Ready;
    }
    // An interrupted poll counts as woken, so the stop is asked after every signal.
    const bool woken = ready < 0 || std::any_of(entries.begin() + 1, entries.end(), [](const pollfd& e) { return e.revents != 0; });
    if (woken && stop.Requested()) return Waited::Stopped;
    // Otherwise a signal or a wake that was no stop loops to wait out the rest.
    if (ready == 0 || Clock::now() >= deadline) return Waited::Deadline;
  }
}

}  // namespace serial
