// The operator's stop of a run that no one types at: a monitoring job's
// check. Its input is closed or empty, which would read as an end, so it is
// not read: only the end signals stop the run, each taken once, so that the
// goodbye can still go out after it.
#pragma once

#include <functional>

#include "app/platform.h"
#include "serial/operator_stop.h"

namespace app {

class SignalStop : public serial::OperatorStop {
 public:
  /// The end signals of `platform`; `heard` runs when one is taken as the stop.
  SignalStop(Platform& platform, std::function<void()> heard) : platform_(platform), heard_(std::move(heard)) {}

  std::vector<std::intptr_t> WakeHandles() override { return platform_.EndSignalHandles(); }
  bool Requested() override;
  bool Ended() override { return platform_.EndSignalled(); }
  void LetGo() override;

 private:
  Platform& platform_;
  std::function<void()> heard_;
  bool stopped_ = false;  // the stop stands
  bool taken_ = false;    // the signal was taken, once
};

}  // namespace app
