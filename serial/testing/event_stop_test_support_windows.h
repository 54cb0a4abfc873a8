// An operator's stop for the tests of the Windows lines: its wake handle is
// an event, as the console's is a handle; pressing it sets the event.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "serial/operator_stop.h"

namespace serial {

class EventStop : public OperatorStop {
 public:
  EventStop();
  ~EventStop() override;
  EventStop(const EventStop&) = delete;
  EventStop& operator=(const EventStop&) = delete;

  /// The stop comes (from any thread).
  void Press();
  /// Forgets the waits so far: AwaitWatched then waits for the next one.
  void Forget();
  /// Returns once a wait has asked for the wake handles since the last Forget.
  void AwaitWatched();

  std::vector<std::intptr_t> WakeHandles() override;
  bool Requested() override;

 private:
  HANDLE event_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool watched_ = false;
  bool requested_ = false;
};

}  // namespace serial
