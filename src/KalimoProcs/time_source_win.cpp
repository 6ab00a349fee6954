#include <windows.h>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/time_source.h"

namespace timesource {

daystamp::DayStamp SystemNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return calendar::FromSystemTime(st);
}

uint64_t SystemTicks() { return GetTickCount64(); }

int64_t SystemLocalOffsetTicks() {
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  if (!FileTimeToLocalFileTime(&utc, &local)) return 0;
  return calendar::FileTimeTicks(local) - calendar::FileTimeTicks(utc);
}

// The local time as GetLocalTime gives it: the system time turned local by
// the current offset, which is kept.
LocalReading SystemNowWithOffset() {
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return {SystemNow(), 0};
  return {calendar::FromSystemTime(st), calendar::FileTimeTicks(local) - calendar::FileTimeTicks(utc)};
}

}  // namespace timesource
