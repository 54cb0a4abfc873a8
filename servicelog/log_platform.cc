#include "servicelog/log_platform.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/local_time.h"
#include "runtime/system_error.h"

namespace servicelog {

LogFolder ChooseLogFolder(const Environment& environment) {
  if (const char* dir = environment("CAROUSEL_LOG_DIR"); dir != nullptr && *dir != '\0') {
    if (std::string_view(dir) == "off") return {true, {}};
    return {false, dir};
  }
  return {false, PlatformStateFolder(environment)};
}

LocalTime ToLocalTime(std::time_t moment) {
  const std::tm local = runtime::LocalTime(moment);
  char date[32], stamp[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
  const long offset = runtime::UtcOffsetSeconds(local, moment);
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return {std::string(date) + zone, stamp};
}

Sha256::Digest Sha256::Of(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Finish();
}

std::string ErrorText(int error) { return error >= 0 ? std::strerror(error) : runtime::SystemErrorText(-error); }

}  // namespace servicelog
