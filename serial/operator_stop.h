// The operator's stop (Esc, an end signal) as the lines, the link and the
// carousel's operations see it.
//
// A line never reads the keyboard. It waits on its own input and also on the
// handles given here; when one of them is signalled, or a wait ends, it asks
// Requested(). The console behind it takes an Esc or an end signal in there
// and leaves every other key queued, in order, for whoever reads keys next.
// A stop once seen stands until it is let go of (LetGo), as the session's
// keyboard flush does; the end of the operator's side (Ended) stays.
#pragma once

#include <cstdint>
#include <vector>

namespace serial {

class OperatorStop {
 public:
  virtual ~OperatorStop() = default;
  /// What a wait also waits on: descriptors on POSIX, HANDLEs on Windows.
  /// Each is signalled only while something new waits that Requested() takes
  /// in, so a wait does not spin on it; empty when there is nothing to watch.
  virtual std::vector<std::intptr_t> WakeHandles() = 0;
  /// True when the waits should end now for the operator's stop. Looks at
  /// what has been typed and signalled without blocking and without taking
  /// any key but Esc.
  virtual bool Requested() = 0;
  /// True once the operator's side has ended for good (its input ended, an
  /// end signal came); unlike the stop it is never let go of.
  virtual bool Ended() { return false; }
  /// Lets go of a stop that was seen, and of what was typed before it: from
  /// now on only what comes anew stops (the goodbye after a stop goes out).
  virtual void LetGo() {}
};

/// The stop that never comes: for a line without an operator.
OperatorStop& NoOperatorStop();

/// Another stop that can be held off: while held, it neither wakes a wait
/// nor ends one, and what the operator does meanwhile waits for the next
/// look once it is let go (a transaction that must run whole).
class HoldableStop : public OperatorStop {
 public:
  explicit HoldableStop(OperatorStop& stop) : stop_(stop) {}
  void Hold(bool held) { held_ = held; }
  bool Held() const { return held_; }

  std::vector<std::intptr_t> WakeHandles() override;
  bool Requested() override { return !held_ && stop_.Requested(); }

 private:
  OperatorStop& stop_;
  bool held_ = false;
};

}  // namespace serial
