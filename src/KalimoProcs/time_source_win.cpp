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

}  // namespace timesource
