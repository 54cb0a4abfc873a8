// Cuts the received byte stream into request lines at each carriage return.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

class RequestFramer {
 public:
  /// Longest line kept; the rest of a longer line is dropped, and the line
  /// still gets its (error) answer when its carriage return comes.
  static constexpr std::size_t kLongestLine = 255;

  /// The lines completed by these bytes, without their carriage returns.
  /// Line feeds are dropped wherever they stand: some hosts end lines CR LF.
  std::vector<std::string> Feed(std::string_view bytes);

  /// Forgets the line begun so far; returns how many bytes it held.
  std::size_t DropPartial();

 private:
  std::string pending_;
};

}  // namespace sim
