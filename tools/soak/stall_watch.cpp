/*
 * The tick that brings a changed heartbeat count adds no time itself, even when late; later
 * on-time ticks sum up until the limit.
 */
#include "stall_watch.h"

namespace soak {

bool Tick(StallWatch& w, uint64_t beat, uint64_t tookMs) {
  if (beat != w.lastBeat) {
    Rearm(w, beat);
    return false;
  }
  if (tookMs > w.lateMs) {
    ++w.lateTicks;
  } else {
    w.stuckMs += tookMs;
    if (w.stuckMs > w.longestMs) w.longestMs = w.stuckMs;
  }
  return w.stuckMs >= w.limitMs;
}

void Rearm(StallWatch& w, uint64_t beat) {
  w.lastBeat = beat;
  w.stuckMs = 0;
}

}  // namespace soak
