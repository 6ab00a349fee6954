#pragma once
// The one seam through which the plugin reads clocks, so tests can drive every
// timing rule without sleeping.
#include <cstdint>
#include "KalimoProcs/day_stamp.h"

namespace timesource {

struct Source {
  daystamp::DayStamp (*now)();  // local wall-clock time
  uint64_t (*ticks)();          // milliseconds, monotonic
};

daystamp::DayStamp Now();
uint64_t Ticks();

// Replaces the clocks (nullptr restores the system's). Not thread-safe: set it
// before the threads under test start.
void SetForTesting(const Source* source);

// The system clocks, implemented per platform.
daystamp::DayStamp SystemNow();
uint64_t SystemTicks();

// A settable clock for tests: ManualClock::Use() installs it.
struct ManualClock {
  static inline daystamp::DayStamp now = 45000.0;
  static inline uint64_t ticks = 1000000;
  static void Use();
  static void Advance(uint64_t ms) {
    ticks += ms;
    now += double(ms) / 86400000.0;
  }
};

}  // namespace timesource
