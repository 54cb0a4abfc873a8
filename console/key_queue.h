// The keys a real console has read and the program has not taken yet.
//
// Principles of operation:
// - Key events wait in order; ReadKey takes a key without character in two
//   reads, 0 and then its scan code, and the scan code waits here in between.
// - When the input ends, one Esc is queued behind the keys typed before; from
//   then on a read of an empty queue gives Esc at once. A poll gets another Esc
//   each kEndedEscRepeat, so the exit steps get time to reset the carousel but
//   a poll on a controller that no longer answers cannot hold the program forever.
// - No clock of its own: the caller passes the time, so tests need no sleeping.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "console/console.h"

namespace console {

class KeyQueue {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  /// After the input ended, another Esc this long after the last one.
  static constexpr std::chrono::milliseconds kEndedEscRepeat{5000};

  /// Queues a key read from the keyboard.
  void Push(const KeyEvent& key) { keys_.push_back(key); }
  /// True when no key event waits.
  bool Empty() const { return keys_.empty(); }
  /// Takes the oldest key event; Esc when none waits (the input ended).
  KeyEvent Pop();
  /// True when an Esc waits among the keys.
  bool HasEsc() const;
  /// Takes the first Esc that waits, leaving the other keys in order; after
  /// the end, with no key waiting, the repeated Esc once it is due. True
  /// when an Esc was taken.
  bool TakeEsc(SteadyTime now);

  /// The input ended at `now`: one Esc is queued behind the waiting keys. Once.
  void End(SteadyTime now);
  /// True once the input ended.
  bool Ended() const { return ended_; }
  /// True when the input ended and every key was taken.
  bool Drained() const { return ended_ && keys_.empty(); }
  /// After the end, with no key waiting: queues another Esc once the last one
  /// is kEndedEscRepeat old; true when it did.
  bool RepeatEndedEsc(SteadyTime now);
  /// How long a wait for a key of at most `timeout` lasts after the end: up to
  /// the next Esc, never less than nothing.
  std::chrono::milliseconds EndedWait(SteadyTime now, std::chrono::milliseconds timeout) const;

  /// True while the scan code of a key without character waits for ReadKey.
  bool ScanCodePending() const { return pendingScanCode_ >= 0; }
  /// Console::ReadKey over `next`, the console's blocking read of one key
  /// event: the waiting scan code if there is one (nothing is read then),
  /// else the character of the next key; for a key without character 0,
  /// and its scan code waits for the next call.
  template <typename Next>
  char ReadKey(Next&& next) {
    if (const std::optional<char> code = TakeScanCode()) return *code;
    return Character(next());
  }
  /// Console::ReadKeyEvent over `next`: a whole key; a waiting scan code is dropped.
  template <typename Next>
  KeyEvent ReadKeyEvent(Next&& next) {
    pendingScanCode_ = -1;
    return next();
  }

 private:
  std::optional<char> TakeScanCode();
  char Character(const KeyEvent& key);

  std::deque<KeyEvent> keys_;
  int pendingScanCode_ = -1;
  bool ended_ = false;
  SteadyTime lastEndedEsc_{};
};

}  // namespace console
