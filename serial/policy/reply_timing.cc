#include "serial/policy/reply_timing.h"

#include <algorithm>

namespace serial {

bool EndsInCrLf(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' && bytes.back() == '\n';
}

void ReplyRead::Take(std::string_view bytes, Instant at) {
  if (bytes.empty()) return;
  // Two replies read in one go (a late one and the next, a driver that hands
  // over what came in the meantime) are two replies, never one long one.
  std::size_t taken = 0;
  while (taken < bytes.size() && !Done()) bytes_ += bytes[taken++];
  surplus_.append(bytes.substr(taken));
  if (taken > 0) last_ = at;
}

Instant ReplyRead::Deadline() const {
  const Instant firstByteDue = start_ + timeout_ + kReplyGrace;
  if (bytes_.empty()) return firstByteDue;
  // A reply that has begun is read to its end: cutting it at the time-out
  // would turn its last digits into the dropped terminator.
  return std::min(start_ + kLongestRead, std::max(firstByteDue, last_ + kByteGap));
}

void LateReplyGuard::Heard(std::string_view bytes, Instant at) {
  if (bytes.empty()) return;
  for (char c : bytes) {
    if (c == '\n' && lastWasCr_ && owed_ > 0) --owed_;
    lastWasCr_ = c == '\r';
  }
  heard_ = true;
  lastByte_ = at;
}

void LateReplyGuard::ReadEnded(Instant at, Millis timeout) {
  lastReadEnd_ = at;
  lastTimeout_ = timeout;
}

Instant LateReplyGuard::DrainDeadline(Instant began) const {
  const Instant quiet = heard_ ? std::max(lastReadEnd_, lastByte_ + kQueuedReplyWait) : lastReadEnd_ + lastTimeout_;
  return std::min(began + kLongestDrain, quiet);
}

void LateReplyGuard::Cleared() {
  owed_ = 0;
  heard_ = false;
  lastWasCr_ = false;
}

}  // namespace serial
