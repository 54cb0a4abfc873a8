// Mean, median and tail of a set of measured durations.
#pragma once

#include <vector>

namespace bench {

struct TimingSummary {
  int count = 0;
  double mean = 0, median = 0, p95 = 0, min = 0, max = 0;
};

/// Summary of the samples (any unit); all zero for none.
TimingSummary Summarize(std::vector<double> samples);

}  // namespace bench
