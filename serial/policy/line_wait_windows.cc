/*
 * Waits with WaitForMultipleObjects on one handle and the stop's wake handles, capped at the
 * system's limit, recomputing the time left each pass.
 */
#include "serial/policy/line_wait_windows.h"

#include <algorithm>
#include <vector>

namespace serial {

Waited WaitForHandle(HANDLE handle, Instant deadline, OperatorStop& stop) {
  using Clock = std::chrono::steady_clock;
  std::vector<HANDLE> handles;
  for (;;) {
    handles.clear();
    if (handle != nullptr) handles.push_back(handle);
    for (const std::intptr_t wake : stop.WakeHandles()) {
      if (handles.size() < MAXIMUM_WAIT_OBJECTS) handles.push_back(reinterpret_cast<HANDLE>(wake));
    }
    // Rounded up to whole milliseconds so a wait never ends before the deadline, e.g. 0.2 ms left
    // waits 1 ms; capped below INFINITE so it stays finite.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), Clock::duration::zero()));
    const DWORD ms = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
    DWORD result = WAIT_TIMEOUT;
    // With nothing to wait on, only the time passes.
    if (handles.empty()) {
      Sleep(ms);
    } else {
      result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, ms);
    }
    // Index zero is the line's handle only when that handle is not null.
    if (handle != nullptr && result == WAIT_OBJECT_0) return Waited::Ready;
    if (result == WAIT_FAILED) {
      // Nothing to wait on that works: the time alone, then the read tells.
      Sleep(ms);
      return handle != nullptr ? Waited::Ready : Waited::Deadline;
    }
    const bool woken = result != WAIT_TIMEOUT && result < WAIT_OBJECT_0 + handles.size();
    if (woken && stop.Requested()) return Waited::Stopped;
    if (result == WAIT_TIMEOUT || Clock::now() >= deadline) return Waited::Deadline;
  }
}

}  // namespace serial
