/*
 * Sorts its own copy of the measured durations, then reduces them to count, mean, nearest-rank
 * median and 95th percentile, minimum and maximum. An empty input returns the all-zero summary.
 */
#include "bench/timing_summary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bench {

namespace {

/// Nearest-rank percentile of sorted samples: a value that was really measured.
double Percentile(const std::vector<double>& sorted, double percent) {
  // For 95 percent of 20 samples, 0.95 × 20 = 19 gives rank 19, the sample at index 18. The clamp
  // keeps rank 0 at the first sample.
  const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

TimingSummary Summarize(std::vector<double> samples) {
  TimingSummary summary;
  if (samples.empty()) return summary;
  // Percentile, front and back all depend on this sort.
  std::sort(samples.begin(), samples.end());
  summary.count = static_cast<int>(samples.size());
  summary.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  summary.median = Percentile(samples, 50);
  summary.p95 = Percentile(samples, 95);
  summary.min = samples.front();
  summary.max = samples.back();
  return summary;
}

}  // namespace bench
