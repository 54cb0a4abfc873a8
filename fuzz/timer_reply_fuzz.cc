// Timer trimming keeps the contact character and what stands behind the 13th.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostlink/host_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::string trimmed = hostlink::TrimTimerReply(reply);
  // A reply under two bytes comes back unchanged.
  if (size < 2) {
    if (trimmed != reply) std::abort();
  } else {
    if (trimmed.empty() || trimmed[0] != reply[0]) std::abort();
    // Only bytes past the 13th follow the first: a 20-byte reply keeps its last 7, giving 8
    // characters; 13 bytes or fewer keep none.
    const std::size_t tail = size > 13 ? size - 13 : 0;
    if (trimmed.size() != 1 + tail) std::abort();
    if (trimmed.substr(1) != reply.substr(size - tail)) std::abort();
  }
  return 0;
}
