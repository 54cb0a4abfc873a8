#include "app/signal_stop.h"

namespace app {

bool SignalStop::Requested() {
  // Emptied first: a signal that comes after this writes again.
  platform_.DrainEndSignalHandles();
  if (!stopped_ && !taken_ && platform_.EndSignalled()) {
    stopped_ = taken_ = true;
    if (heard_) heard_();
  }
  return stopped_;
}

void SignalStop::LetGo() {
  taken_ = taken_ || platform_.EndSignalled();
  stopped_ = false;
}

}  // namespace app
