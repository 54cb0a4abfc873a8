// Whether the operator's screens are drawn in colour.
#pragma once

#include <cstdlib>

namespace console {

/// True when NO_COLOR is set and not empty (no-color.org): the screens keep
/// their layout and glyphs but leave the terminal's own colours alone.
inline bool NoColourAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

}  // namespace console
