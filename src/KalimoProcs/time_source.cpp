#include "KalimoProcs/time_source.h"

#include <atomic>

namespace timesource {
namespace {

std::atomic<const Source*> g_source{nullptr};

daystamp::DayStamp ManualNow() { return ManualClock::now; }
uint64_t ManualTicks() { return ManualClock::ticks; }
int64_t ManualOffset() { return ManualClock::localOffset ? *ManualClock::localOffset : SystemLocalOffsetTicks(); }
const Source kManual{&ManualNow, &ManualTicks, &ManualOffset};

}  // namespace

daystamp::DayStamp Now() {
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

void SetForTesting(const Source* source) { g_source.store(source, std::memory_order_release); }

void ManualClock::Use() { SetForTesting(&kManual); }

}  // namespace timesource
