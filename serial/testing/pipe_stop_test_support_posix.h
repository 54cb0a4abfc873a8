// An operator's stop for the tests of the real lines: its wake handle is a
// pipe, as the console's is a descriptor; pressing it writes a byte there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "serial/operator_stop.h"

namespace serial {

class PipeStop : public OperatorStop {
 public:
  PipeStop();
  ~PipeStop() override;
  PipeStop(const PipeStop&) = delete;
  PipeStop& operator=(const PipeStop&) = delete;

  /// The stop comes (from any thread).
  void Press();
  /// A key that is no stop: wakes the waits, which must then go on.
  void Nudge();
  /// Returns once a wait has asked for the wake handles `count` times in
  /// all: the line is then waiting, or about to.
  void AwaitWatched(int count = 1);

  std::vector<std::intptr_t> WakeHandles() override;
  bool Requested() override;
  /// How often Requested was asked.
  int Asked() const { return asked_; }

 private:
  int ends_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable watchedChanged_;
  int watched_ = 0;
  bool requested_ = false;
  int asked_ = 0;
};

}  // namespace serial
