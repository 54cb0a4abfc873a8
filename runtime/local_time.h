// The local time of this system, the one place that reads it.
#pragma once

#include <ctime>

namespace runtime {

/// The local time at `when` (thread-safe: localtime_r, localtime_s).
std::tm LocalTime(std::time_t when);

/// How far `local`, the local time at `when`, is ahead of UTC, in seconds
/// (negative west of Greenwich).
long UtcOffsetSeconds(const std::tm& local, std::time_t when);

}  // namespace runtime
