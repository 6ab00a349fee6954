#include "KalimoProcs/time_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace timesource {
namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kHour = 3600 * 1000 * kTicksPerMs;
// 2026-12-16 12:00:00 UTC in 100 ns ticks since 1601.
constexpr int64_t kNoonUtc = 134418960000000000;

// The system's clock as the tests set it, and how often it was read.
struct FakeSystem {
  static inline FullReading reading{kNoonUtc, kHour};
  static inline int reads = 0;
  static FullReading Read() {
    ++reads;
    return reading;
  }
};

TEST(DayStampOfLocalTicks, DaysSince18991230) {
  EXPECT_EQ(DayStampOfLocalTicks(109205 * 864000000000), 0.0);
  EXPECT_DOUBLE_EQ(DayStampOfLocalTicks(kNoonUtc), 46372.5);  // 2026-12-16 12:00
  EXPECT_DOUBLE_EQ(DayStampOfLocalTicks(109205 * 864000000000 - 6 * kHour), -0.25);
}

// The system is read in full once a second; in between the time moves on by
// the tick count, and a tick count behind the kept one reads in full again.
TEST(KeptClock, ReadsTheSystemOnceASecond) {
  KeptClock clock;
  FakeSystem::reads = 0;
  struct Step {
    const char* name;
    uint64_t ticks;
    FullReading system;  // what the system says at that moment
    int reads;           // full readings so far
    int64_t localTicks;  // the answer
    int64_t offset;
  } steps[] = {
      {"first reading", 5000, {kNoonUtc, kHour}, 1, kNoonUtc + kHour, kHour},
      {"250 ms later, kept", 5250, {kNoonUtc + 250 * kTicksPerMs, kHour}, 1, kNoonUtc + kHour + 250 * kTicksPerMs,
       kHour},
      {"the offset changed, kept for now", 5999, {kNoonUtc + 999 * kTicksPerMs, 2 * kHour}, 1,
       kNoonUtc + kHour + 999 * kTicksPerMs, kHour},
      {"a second on: read again", 6000, {kNoonUtc + 1000 * kTicksPerMs, 2 * kHour}, 2,
       kNoonUtc + 2 * kHour + 1000 * kTicksPerMs, 2 * kHour},
      {"the clock was set back, kept for now", 6100, {kNoonUtc, 2 * kHour}, 2,
       kNoonUtc + 2 * kHour + 1100 * kTicksPerMs, 2 * kHour},
      {"ticks behind the kept ones", 5900, {kNoonUtc, 2 * kHour}, 3, kNoonUtc + 2 * kHour, 2 * kHour},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    FakeSystem::reading = step.system;
    const LocalReading r = ReadKeptClock(clock, step.ticks, &FakeSystem::Read);
    EXPECT_EQ(FakeSystem::reads, step.reads);
    EXPECT_DOUBLE_EQ(r.now, DayStampOfLocalTicks(step.localTicks));
    EXPECT_EQ(r.localOffset, step.offset);
  }
}

// Both host threads read at once, each full reading with another UTC time and
// offset for one local noon: an answer that mixed two readings would be hours
// off it.
TEST(KeptClock, ThreadsNeverMixTwoReadings) {
  KeptClock clock;
  static std::atomic<int64_t> readings{0};
  struct Shifting {
    static FullReading Read() {
      const int64_t n = readings.fetch_add(1);
      return {kNoonUtc + n * kHour, -n * kHour};
    }
  };
  const double noon = DayStampOfLocalTicks(kNoonUtc);
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (uint64_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (uint64_t i = 0; i < 20000; ++i) {
        // Each thread's ticks run on; the two meet a new second every few reads.
        const uint64_t ticks = 1000 * (i / 5) + 10 * t;
        const LocalReading r = ReadKeptClock(clock, ticks, &Shifting::Read);
        if (r.now < noon || r.now >= noon + 1.0 / 86400) ++mixed;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(readings.load(), 4000);
}

}  // namespace
}  // namespace timesource
