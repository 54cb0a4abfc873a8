#include "servicelog/log_platform.h"

#include <cstdlib>
#include <string>

namespace servicelog {

Environment ProcessEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

LogFolder ChooseLogFolder(const Environment& environment) {
  if (const char* dir = environment("CAROUSEL_LOG_DIR"); dir != nullptr && *dir != '\0') {
    if (std::string_view(dir) == "off") return {true, {}};
    return {false, dir};
  }
  return {false, PlatformStateFolder(environment)};
}

std::string PlatformStateFolder(const Environment& environment) {
#ifdef _WIN32
  if (const char* local = environment("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    return std::string(local) + "\\carousel-service";
  }
  return {};
#else
  if (const char* state = environment("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/carousel-service";
  }
  if (const char* home = environment("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/state/carousel-service";
  }
  return {};
#endif
}

}  // namespace servicelog
