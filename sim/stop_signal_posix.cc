// The stop as a pipe: a byte written makes its reading end readable for good.
#include <fcntl.h>
#include <unistd.h>

#include "sim/stop_signal.h"

namespace sim {

StopSignal::StopSignal() {
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
  handles_[0] = fds[0];
  handles_[1] = fds[1];
}

StopSignal::~StopSignal() {
  for (std::intptr_t fd : handles_) {
    if (fd >= 0) close(static_cast<int>(fd));
  }
}

bool StopSignal::Valid() const { return handles_[0] >= 0; }

void StopSignal::Raise() {
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(static_cast<int>(handles_[1]), &byte, 1);
}

std::intptr_t StopSignal::Handle() const { return handles_[0]; }

}  // namespace sim
