/*
 * Feeds made-up tick lengths and heartbeat counts to a watch with default limits, so no real
 * thread or clock is involved.
 */
#include "stall_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace soak {
namespace {

// A run of ticks: `count` ticks of `tookMs`, with a heartbeat before each when `beating`.
struct Ticks {
  int count;
  uint64_t tookMs;
  bool beating = false;
};

// In the mixed case 20 ticks give 1000 ms, 100 late ones add nothing, and 20 more reach 2000 at
// tick 140.
TEST(StallWatch, FiresAfterTheLimitOfRunningTimeWithoutAHeartbeat) {
  struct Case {
    const char* name;
    std::vector<Ticks> ticks;
    int firesAt;  // the tick that fires, counted from 1; 0: none
  } cases[] = {
      {"stuck while the machine runs", {{100, 50}}, 40},
      {"a heartbeat every tick", {{500, 50, true}}, 0},
      {"the machine itself stalls", {{500, 250}}, 0},
      {"a heartbeat starts the count again", {{39, 50}, {1, 50, true}, {39, 50}}, 0},
      {"late ticks count for nothing, on-time ones still do", {{20, 50}, {100, 300}, {30, 50}}, 140},
      {"ticks just on time", {{100, 100}}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StallWatch watch;
    uint64_t beat = 0;
    int tick = 0, fired = 0;
    for (const Ticks& run : c.ticks) {
      // Stops at the first firing; Tick stays true while stuck, so going on would overwrite the
      // number.
      for (int i = 0; i < run.count && !fired; ++i) {
        if (run.beating) ++beat;
        ++tick;
        if (Tick(watch, beat, run.tookMs)) fired = tick;
      }
    }
    EXPECT_EQ(fired, c.firesAt);
  }
}

// Each run counts 1500 ms; without the rearm the second would reach 2000 at its tenth tick.
TEST(StallWatch, RearmingForgetsTheTimeCountedAndKeepsTheLongest) {
  StallWatch watch;
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(Tick(watch, 0, 50));
  Rearm(watch, 0);
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(Tick(watch, 0, 50));
  EXPECT_EQ(watch.longestMs, 1500u);
}

}  // namespace
}  // namespace soak
