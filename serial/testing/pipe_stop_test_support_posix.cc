/*
 * Operator stop whose wake handle is the read end of a non-blocking pipe. Press writes the byte 27
 * and Nudge another byte, which wakes a waiter without being a stop. Requested drains the pipe and
 * latches once it has seen 27. WakeHandles counts its calls under a mutex, so AwaitWatched can
 * block until a waiter has fetched the handle.
 */
#include "serial/testing/pipe_stop_test_support_posix.h"

#include <fcntl.h>
#include <unistd.h>

namespace serial {

PipeStop::PipeStop() {
  // If the pipe cannot be made, both ends stay -1 and the writes in Press and Nudge fail without
  // notice.
  if (pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
}

PipeStop::~PipeStop() {
  for (const int end : ends_) {
    if (end >= 0) close(end);
  }
}

void PipeStop::Press() {
  const char esc = 27;
  (void)!write(ends_[1], &esc, 1);
}

void PipeStop::Nudge() {
  const char key = 'a';
  (void)!write(ends_[1], &key, 1);
}

void PipeStop::AwaitWatched(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  watchedChanged_.wait(lock, [&] { return watched_ >= count; });
}

std::vector<std::intptr_t> PipeStop::WakeHandles() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++watched_;
  }
  watchedChanged_.notify_all();
  return {ends_[0]};
}

bool PipeStop::Requested() {
  ++asked_;
  // Takes in what came, as the console does: the handle is quiet again.
  char got[16];
  ssize_t n;
  while ((n = read(ends_[0], got, sizeof got)) > 0) {
    // Latching: once seen, the stop stays requested even after later reads bring other bytes.
    for (ssize_t i = 0; i < n; ++i) requested_ = requested_ || got[i] == 27;
  }
  return requested_;
}

}  // namespace serial
