#pragma once
// Process-wide request state shared by the entry points, the value pipeline
// and the tree scan. Each member is read and written on its own by both host
// threads, so plain atomics are enough.
#include <atomic>

#include "KalimoProcs/day_stamp.h"

namespace plugin {

// Set by a stop request and at unload, cleared right before each tree scan,
// polled by a running scan.
inline std::atomic<bool> StopFlag{false};

// Local time of the last host call that counts (state notifications, the
// default-sort-order query, answered value requests other than field 2); 0
// until the first one. Requests asked after a pause past it are on demand.
inline std::atomic<daystamp::DayStamp> LastCallTime{0.0};

// Whether the host understands the on-demand answer (-4); true until the host
// reports an interface version below 2.1.
inline std::atomic<bool> HostSupportsOnDemand{true};

}  // namespace plugin
