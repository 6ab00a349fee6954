#pragma once
// The first-display delay: after the host asks for the default sort order of
// an age column, or after a quick burst of age requests without flag 1, the
// next flag-1 request of one path is answered as delayed (empty text, result
// 0), once for the age columns and once for the size column, so that the
// host fetches those values again from its background thread.
//
// Process-wide state behind the first-display-delay lock. Before Enable()
// and after Disable() every call does nothing and Claim answers false. Ticks
// come from timesource::Ticks().
#include "KalimoProcs/text.h"

namespace plugin::firstdisplay {

// Start-up: clears the state and switches the delay on.
void Enable();
// Unload: every later call does nothing. Calling it twice is harmless.
void Disable();

// The host asked for the default sort order of fields 0, 1 or 2. The caller
// logs "FirstDisplayDelay: armed by sort field=%d".
void Arm();

// A request for field 0 or 1 without flag 1. The third of a run with gaps of
// at most 100 ms arms the delay, and so does every further one of that run;
// answers whether this call armed it.
bool BurstDetector();

// Whether this request (fields 0, 1 and 7 with flag 1 only) is to be answered
// as delayed. A true answer is logged as "FirstDisplayDelay: field=%d flags=%d path=%s".
bool Claim(text::TextView path, int field, int flags);

}  // namespace plugin::firstdisplay
