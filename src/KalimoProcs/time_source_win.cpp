#include <windows.h>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/time_source.h"

namespace timesource {

daystamp::DayStamp SystemNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  calendar::CivilTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  daystamp::DayStamp out = 0;
  calendar::Compose(t, out);
  return out;
}

uint64_t SystemTicks() { return GetTickCount64(); }

}  // namespace timesource
