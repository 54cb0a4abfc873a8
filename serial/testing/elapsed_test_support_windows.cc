/*
 * Sums the calling thread's kernel and user CPU time in milliseconds, or gives 0 when the times
 * cannot be read.
 */
#include <windows.h>

#include "serial/testing/elapsed_test_support.h"

namespace serial {

double ThreadCpuMs() {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  const auto hundredNs = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // FILETIME counts 100 ns units, so 10,000 make a millisecond: 25,000 units give 2.5 ms.
  return static_cast<double>(hundredNs(kernel) + hundredNs(user)) / 1e4;
}

}  // namespace serial
