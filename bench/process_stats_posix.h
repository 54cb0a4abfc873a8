// What /proc tells about another process: its CPU time and its peak memory.
#pragma once

#include <sys/types.h>

#include <optional>

namespace bench {

/// User plus system CPU time the process has used, in seconds; none once it is gone.
std::optional<double> CpuSeconds(pid_t pid);
/// The process's peak resident set (VmHWM) in KiB; none once it is gone.
std::optional<long> PeakRssKiB(pid_t pid);

/// CPU used over a stretch of wall time, as a share of one core.
struct CpuWindow {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  double Percent() const { return wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0; }
};

}  // namespace bench
