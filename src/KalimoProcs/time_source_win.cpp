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

}  // namespace timesource
