#pragma once
// Timing helpers for the benchmarks: best-of-N runs of a loop, reported per
// operation, so that a ratio against a baseline of the same run is stable.
#include <chrono>
#include <cstdio>
#include <functional>

namespace bench {

// Nanoseconds per call of `op`, the best of `repeats` runs of `calls` calls.
inline double NanosPerCall(int calls, int repeats, const std::function<void()>& op) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) op();
    auto t1 = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
    if (ns < best) best = ns;
  }
  return best;
}

inline void Row(const char* what, double ns, double baselineNs) {
  std::printf("  %-48s %12.0f ns   x%.2f\n", what, ns, ns / baselineNs);
}

}  // namespace bench
