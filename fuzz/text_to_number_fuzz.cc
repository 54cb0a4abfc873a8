// Any reply text converts to a number without faults, the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/short_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int64_t value = runtime::TextToNumber(text);
  if (runtime::TextToNumber(text) != value) std::abort();
  if (runtime::TextToWord(text) != static_cast<uint16_t>(static_cast<uint64_t>(value))) std::abort();
  // Digits alone read back exactly.
  if (size > 0 && size <= 5 && text.find_first_not_of("0123456789") == std::string_view::npos &&
      value != std::strtol(std::string(text).c_str(), nullptr, 10)) {
    std::abort();
  }
  return 0;
}
