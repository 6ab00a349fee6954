#include <windows.h>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/time_source.h"

namespace timesource {

namespace {

FullReading ReadSystemClock() {
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  const int64_t utcTicks = calendar::FileTimeTicks(utc);
  if (!FileTimeToLocalFileTime(&utc, &local)) return {utcTicks, 0};
  return {utcTicks, calendar::FileTimeTicks(local) - utcTicks};
}

KeptClock g_clock;

}  // namespace

daystamp::DayStamp SystemNow() { return SystemNowWithOffset().now; }

uint64_t SystemTicks() { return GetTickCount64(); }

int64_t SystemLocalOffsetTicks() { return SystemNowWithOffset().localOffset; }

// The local time as GetLocalTime gives it, and the offset it was made with;
// the system is asked for both once a second.
LocalReading SystemNowWithOffset() { return ReadKeptClock(g_clock, GetTickCount64(), &ReadSystemClock); }

}  // namespace timesource
