#pragma once
// The one seam through which the plugin reads clocks, so tests can drive every
// timing rule without sleeping.
#include <atomic>
#include <cstdint>
#include <optional>

#include "KalimoProcs/day_stamp.h"

namespace timesource {

struct Source {
  daystamp::DayStamp (*now)();  // local wall-clock time
  uint64_t (*ticks)();          // milliseconds, monotonic
  // Local time minus UTC in 100 ns ticks; null: the system's.
  int64_t (*localOffset)() = nullptr;
};

daystamp::DayStamp Now();
uint64_t Ticks();
// The UTC offset that turns file times into local time and back: the
// system's current one, applied to every timestamp whatever its date.
int64_t LocalOffsetTicks();

// The local time and the UTC offset it was made with, read together: a
// request that shows a date and the age of it converts both the same way,
// and the offset is not worked out twice.
struct LocalReading {
  daystamp::DayStamp now = 0;
  int64_t localOffset = 0;
};
LocalReading NowWithOffset();

// Replaces the clocks (nullptr restores the system's). Not thread-safe: set it
// before the threads under test start.
void SetForTesting(const Source* source);

// The system clocks, implemented per platform.
daystamp::DayStamp SystemNow();
uint64_t SystemTicks();
int64_t SystemLocalOffsetTicks();
LocalReading SystemNowWithOffset();

// The system's wall clock read in full (the UTC time and the offset, which
// costs more than many a request's own work) once a second, and in between
// moved on by the tick count: what the plugin's clock reads on Windows.
struct FullReading {
  int64_t utcTicks = 0;     // 100 ns ticks since 1601
  int64_t offsetTicks = 0;  // local time minus UTC
};
struct KeptClock {
  std::atomic<uint32_t> version{0};  // odd while a reading is stored
  std::atomic<bool> kept{false};
  std::atomic<uint64_t> ticks{0};
  std::atomic<int64_t> utcTicks{0};
  std::atomic<int64_t> offsetTicks{0};
};
inline constexpr uint64_t kFullReadingLifetimeMs = 1000;
// The local time at `ticks` (the tick count read now): from the kept reading
// while it is younger than kFullReadingLifetimeMs, else from `read()`, which
// is then kept. Both host threads may call it at once.
LocalReading ReadKeptClock(KeptClock& clock, uint64_t ticks, FullReading (*read)());
// Local time in 100 ns ticks since 1601 as a DayStamp.
daystamp::DayStamp DayStampOfLocalTicks(int64_t localTicks);

// A settable clock for tests: ManualClock::Use() installs it.
struct ManualClock {
  static inline daystamp::DayStamp now = 45000.0;
  static inline uint64_t ticks = 1000000;
  static inline std::optional<int64_t> localOffset;  // empty: the system's
  static void Use();
  static void Advance(uint64_t ms) {
    ticks += ms;
    now += double(ms) / 86400000.0;
  }
};

}  // namespace timesource
