/*
 * Answers clock questions from an installed Source, or from the system when there is none. It also
 * turns 100 ns ticks into fractional day numbers, and ReadKeptClock saves full clock readings by
 * advancing a kept one with the tick count. The kept reading is shared between threads without a
 * lock: a version number, odd during a store, tells readers whether their copy is whole.
 */
#include "KalimoProcs/time_source.h"

#include <atomic>

namespace timesource {
namespace {

// Not owned: an installed source must live until it is replaced and no call still uses it.
std::atomic<const Source*> g_source{nullptr};

daystamp::DayStamp ManualNow() { return ManualClock::now; }
uint64_t ManualTicks() { return ManualClock::ticks; }
int64_t ManualOffset() { return ManualClock::localOffset ? *ManualClock::localOffset : SystemLocalOffsetTicks(); }
const Source kManual{&ManualNow, &ManualTicks, &ManualOffset};

}  // namespace

daystamp::DayStamp Now() {
  // Loaded once, so the null test and the call see the same source even if another is installed
  // between them.
  const Source* s = g_source.load(std::memory_order_acquire);
  return s ? s->now() : SystemNow();
}

uint64_t Ticks() {
  const Source* s = g_source.load(std::memory_order_acquire);
  return s ? s->ticks() : SystemTicks();
}

int64_t LocalOffsetTicks() {
  const Source* s = g_source.load(std::memory_order_acquire);
  return s && s->localOffset ? s->localOffset() : SystemLocalOffsetTicks();
}

LocalReading NowWithOffset() {
  const Source* s = g_source.load(std::memory_order_acquire);
  if (!s) return SystemNowWithOffset();
  return {s->now(), s->localOffset ? s->localOffset() : SystemLocalOffsetTicks()};
}

daystamp::DayStamp DayStampOfLocalTicks(int64_t localTicks) {
  constexpr int64_t kTicksPerDay = 864000000000;
  constexpr int64_t kTicksAtDayZero = 109205 * kTicksPerDay;  // 1899-12-30 counted from 1601-01-01
  const int64_t sinceDayZero = localTicks - kTicksAtDayZero;
  // Whole days and the rest apart, so that the fraction keeps its precision.
  int64_t days = sinceDayZero / kTicksPerDay;
  int64_t rest = sinceDayZero % kTicksPerDay;
  // Division truncates toward zero, so times before day zero need a borrow: six hours before gives
  // day -1 plus 0.75, which is -0.25.
  if (rest < 0) {
    rest += kTicksPerDay;
    --days;
  }
  return double(days) + double(rest) / double(kTicksPerDay);
}

LocalReading ReadKeptClock(KeptClock& clock, uint64_t ticks, FullReading (*read)()) {
  const uint32_t before = clock.version.load(std::memory_order_acquire);
  // Version 0 is even before anything was stored; this flag keeps those initial values from
  // passing as a reading.
  const bool kept = clock.kept.load(std::memory_order_relaxed);
  const uint64_t keptTicks = clock.ticks.load(std::memory_order_relaxed);
  const int64_t utc = clock.utcTicks.load(std::memory_order_relaxed);
  const int64_t offset = clock.offsetTicks.load(std::memory_order_relaxed);
  // Keeps the field loads above ahead of the second version load, which could otherwise miss a
  // store that overlapped them.
  std::atomic_thread_fence(std::memory_order_acquire);
  const bool whole = before % 2 == 0 && clock.version.load(std::memory_order_relaxed) == before;
  // A tick count behind the kept one would make a time earlier than one
  // already answered: read in full then too.
  if (whole && kept && ticks >= keptTicks && ticks - keptTicks < kFullReadingLifetimeMs) {
    // One millisecond is 10,000 ticks of 100 ns, so 250 ms add 2,500,000.
    const int64_t utcNow = utc + int64_t(ticks - keptTicks) * 10000;
    return {DayStampOfLocalTicks(utcNow + offset), offset};
  }

  const FullReading full = read();
  // One thread stores at a time; another one that finds it storing simply
  // answers from its own reading.
  uint32_t version = clock.version.load(std::memory_order_relaxed);
  // Moving from even to odd claims the store, say 4 to 5. The fence keeps the field writes from
  // being seen ahead of the odd version.
  if (version % 2 == 0 && clock.version.compare_exchange_strong(version, version + 1, std::memory_order_acq_rel)) {
    std::atomic_thread_fence(std::memory_order_release);
    clock.ticks.store(ticks, std::memory_order_relaxed);
    clock.utcTicks.store(full.utcTicks, std::memory_order_relaxed);
    clock.offsetTicks.store(full.offsetTicks, std::memory_order_relaxed);
    clock.kept.store(true, std::memory_order_relaxed);
    // Going on to 6 publishes the fields; a reader that began at 4 sees the change and drops its
    // copy.
    clock.version.store(version + 2, std::memory_order_release);
  }
  return {DayStampOfLocalTicks(full.utcTicks + full.offsetTicks), full.offsetTicks};
}

void SetForTesting(const Source* source) { g_source.store(source, std::memory_order_release); }

void ManualClock::Use() { SetForTesting(&kManual); }

}  // namespace timesource
