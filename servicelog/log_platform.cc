#include "servicelog/log_platform.h"

#include <string>

namespace servicelog {

LogFolder ChooseLogFolder(const Environment& environment) {
  if (const char* dir = environment("CAROUSEL_LOG_DIR"); dir != nullptr && *dir != '\0') {
    if (std::string_view(dir) == "off") return {true, {}};
    return {false, dir};
  }
  return {false, PlatformStateFolder(environment)};
}

}  // namespace servicelog
