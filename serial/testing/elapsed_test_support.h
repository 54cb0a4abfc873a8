// Test support for the line tests: how long something took on the wall
// clock, and how much CPU the calling thread spent meanwhile (a wait that
// spins shows there, a wait that sleeps does not).
#pragma once

#include <chrono>

namespace serial {

/// Milliseconds of the steady clock since `start`.
inline std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

/// CPU time the calling thread has used, in milliseconds.
double ThreadCpuMs();

}  // namespace serial
