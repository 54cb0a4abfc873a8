// The stop as a manual-reset event: once set, every wait on it ends.
#include <windows.h>

#include "sim/stop_signal.h"

namespace sim {

StopSignal::StopSignal() {
  handles_[0] = reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  handles_[1] = 0;
}

StopSignal::~StopSignal() {
  if (handles_[0] != 0) CloseHandle(reinterpret_cast<HANDLE>(handles_[0]));
}

bool StopSignal::Valid() const { return handles_[0] != 0; }

void StopSignal::Raise() {
  if (handles_[0] != 0) SetEvent(reinterpret_cast<HANDLE>(handles_[0]));
}

std::intptr_t StopSignal::Handle() const { return handles_[0]; }

}  // namespace sim
