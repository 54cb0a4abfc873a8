/*
 * Holds key events in a deque and turns the end of input into Esc keys. End queues one Esc and
 * records its time, RepeatEndedEsc queues another once the last one is kEndedEscRepeat old, and
 * TakeEsc tries that repeat before it searches. Character and TakeScanCode share pendingScanCode_,
 * where -1 means none, to split a key without character across two ReadKey calls.
 */
#include "console/key_queue.h"

#include <algorithm>

namespace console {

namespace {

const KeyEvent kEscKey{scan::kEsc, 27, 0};

}  // namespace

KeyEvent KeyQueue::Pop() {
  if (keys_.empty()) return kEscKey;  // the input ended: Esc, at once, every time
  const KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyQueue::HasEsc() const {
  // Esc is matched by character 27 alone, so Ctrl+[ counts too: it types 27 under another scan
  // code.
  return std::any_of(keys_.begin(), keys_.end(), [](const KeyEvent& key) { return key.character == kEscKey.character; });
}

bool KeyQueue::TakeEsc(SteadyTime now) {
  RepeatEndedEsc(now);
  // By its character, as the menu knows Esc.
  const auto esc = std::find_if(keys_.begin(), keys_.end(),
                                [](const KeyEvent& key) { return key.character == kEscKey.character; });
  if (esc == keys_.end()) return false;
  keys_.erase(esc);
  return true;
}

void KeyQueue::End(SteadyTime now) {
  if (ended_) return;
  ended_ = true;
  keys_.push_back(kEscKey);
  lastEndedEsc_ = now;
}

bool KeyQueue::RepeatEndedEsc(SteadyTime now) {
  // The comparison is strict, so an Esc is due at exactly kEndedEscRepeat: 5000 ms after the last
  // one queues it, 4999 ms does not.
  if (!ended_ || !keys_.empty() || now - lastEndedEsc_ < kEndedEscRepeat) return false;
  keys_.push_back(kEscKey);
  lastEndedEsc_ = now;
  return true;
}

std::chrono::milliseconds KeyQueue::EndedWait(SteadyTime now, std::chrono::milliseconds timeout) const {
  const auto untilEsc = std::chrono::duration_cast<std::chrono::milliseconds>(lastEndedEsc_ + kEndedEscRepeat - now);
  return std::max(std::chrono::milliseconds(0), std::min(timeout, untilEsc));
}

char KeyQueue::Character(const KeyEvent& key) {
  if (key.character == 0) pendingScanCode_ = key.scanCode;
  return key.character;
}

std::optional<char> KeyQueue::TakeScanCode() {
  if (pendingScanCode_ < 0) return std::nullopt;
  const char code = static_cast<char>(pendingScanCode_);
  pendingScanCode_ = -1;
  return code;
}

}  // namespace console
