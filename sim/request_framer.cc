/*
 * Accumulates bytes into pending_ across Feed calls and emits a line at each carriage return.
 */
#include "sim/request_framer.h"

namespace sim {

std::vector<std::string> RequestFramer::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (c == '\r') {
      // pending_ is cleared after the move because a moved-from string's contents are unspecified.
      lines.push_back(std::move(pending_));
      pending_.clear();
    } else if (c != '\n' && pending_.size() < kLongestLine) {
      pending_.push_back(c);
    }
  }
  return lines;
}

std::size_t RequestFramer::DropPartial() {
  const std::size_t size = pending_.size();
  pending_.clear();
  return size;
}

}  // namespace sim
