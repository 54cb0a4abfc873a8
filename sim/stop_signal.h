// The simulator's stop: raised by an end signal (POSIX) or a console control
// event (Windows), and waited on beside the line. Once raised it stays raised.
#pragma once

#include <cstdint>

namespace sim {

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  /// False when the system could not make it.
  bool Valid() const;
  /// Raises the stop: safe in a signal handler and from any thread.
  void Raise();
  /// What a wait watches: the reading end of a pipe (POSIX), or a manual-reset
  /// event's HANDLE (Windows).
  std::intptr_t Handle() const;

 private:
  std::intptr_t handles_[2];
};

}  // namespace sim
