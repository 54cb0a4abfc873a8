/*
 * Gives the calling thread's CPU time in milliseconds from the POSIX per-thread CPU clock.
 */
#include <time.h>

#include "serial/testing/elapsed_test_support.h"

namespace serial {

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace serial
