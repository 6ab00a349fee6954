#pragma once
// SYSTEMTIME and FILETIME to the plugin's forms, shared by the clock, the
// file-time probes, the date writes and the search-service client.
#include <windows.h>

#include <cstdint>

#include "KalimoProcs/calendar.h"

namespace calendar {

// False when the fields form no valid date and time.
inline bool ToDayStamp(const SYSTEMTIME& st, daystamp::DayStamp& out) {
  CivilTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  return Compose(t, out);
}

// 0 when the fields form no valid date and time.
inline daystamp::DayStamp FromSystemTime(const SYSTEMTIME& st) {
  daystamp::DayStamp out = 0;
  return ToDayStamp(st, out) ? out : 0;
}

// A FILETIME as its signed count of 100 ns ticks since 1601, and back.
inline int64_t FileTimeTicks(const FILETIME& ft) {
  return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
inline FILETIME ToFileTime(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(uint64_t(ticks) & 0xFFFFFFFF);
  ft.dwHighDateTime = DWORD(uint64_t(ticks) >> 32);
  return ft;
}

}  // namespace calendar
