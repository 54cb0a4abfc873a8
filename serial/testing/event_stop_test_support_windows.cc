/*
 * A test stop backed by a manual-reset event: Press sets the event, Requested takes it into a flag
 * that stays set, and WakeHandles marks the stop as watched, which releases AwaitWatched.
 */
#include "serial/testing/event_stop_test_support_windows.h"

namespace serial {

EventStop::EventStop() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

EventStop::~EventStop() { CloseHandle(event_); }

void EventStop::Press() { SetEvent(event_); }

void EventStop::Forget() {
  const std::lock_guard<std::mutex> lock(mutex_);
  watched_ = false;
}

void EventStop::AwaitWatched() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return watched_; });
}

std::vector<std::intptr_t> EventStop::WakeHandles() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    watched_ = true;
  }
  changed_.notify_all();
  return {reinterpret_cast<std::intptr_t>(event_)};
}

bool EventStop::Requested() {
  // Takes in what came, as the console does: the handle is quiet again.
  if (WaitForSingleObject(event_, 0) == WAIT_OBJECT_0) {
    ResetEvent(event_);
    requested_ = true;
  }
  return requested_;
}

}  // namespace serial
