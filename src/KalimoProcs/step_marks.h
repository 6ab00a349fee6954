#pragma once
// Named points in a request that a benchmark can time. A mark ends the step
// it names, which began at the previous mark; the benchmark that installs a
// sink reads its clock at each one and adds the interval to that step. The
// plugin never installs a sink, and then a mark is one load and one branch:
// nothing beside the system calls a request makes.
#include <atomic>

namespace stepmarks {

// Called with the step's name, a string literal, at the end of that step.
using Sink = void (*)(const char* step);

inline std::atomic<Sink> g_sink{nullptr};

inline void Mark(const char* step) {
  if (const Sink sink = g_sink.load(std::memory_order_relaxed)) sink(step);
}

// For benchmarks: every later mark calls `sink` (null: none again). Install
// it before the threads that make requests start.
inline void SetSinkForBenchmark(Sink sink) { g_sink.store(sink); }

}  // namespace stepmarks
