#pragma once
// SYSTEMTIME to DayStamp, shared by the clock and the file-time probes.
#include <windows.h>

#include "KalimoProcs/calendar.h"

namespace calendar {

// 0 when the fields form no valid date and time.
inline daystamp::DayStamp FromSystemTime(const SYSTEMTIME& st) {
  CivilTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  daystamp::DayStamp out = 0;
  if (!Compose(t, out)) return 0;
  return out;
}

}  // namespace calendar
