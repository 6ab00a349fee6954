#pragma once
// Whether one thread is stuck while the machine runs: the host's main window
// thread must never wait long, even while its other threads keep finishing
// requests. A watchdog thread ticks at a steady period and hands each tick's
// length (its sleep and one bare file-system call) and the watched thread's
// heartbeat count to Tick. Only ticks that came on time count towards the
// limit: when the machine itself stalls (other programs, the Wine server),
// every thread of the process waits alike and that wait is not the watched
// thread's. A machine that is slow throughout makes late ticks, so the
// watch then fires later, never sooner. Platform-free.
#include <cstdint>

namespace soak {

struct StallWatch {
  uint64_t limitMs = 2000;  // running time without a heartbeat that counts as a stall
  uint64_t lateMs = 100;    // a tick longer than this was the machine's own stall
  uint64_t lastBeat = 0;    // the heartbeat count seen last
  uint64_t stuckMs = 0;     // running time since it last changed
  uint64_t longestMs = 0;   // the longest such time seen
  uint64_t lateTicks = 0;   // ticks that did not count
};

// One tick of `tookMs` with the watched thread's heartbeat count `beat`.
// True once the thread went `limitMs` of running time without a heartbeat.
bool Tick(StallWatch& watch, uint64_t beat, uint64_t tookMs);

// Forgets the time counted so far (the watched thread starts a new phase).
void Rearm(StallWatch& watch, uint64_t beat);

}  // namespace soak
