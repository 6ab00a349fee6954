#pragma once
// Calendar arithmetic on DayStamps, platform-free. Day 0 is 1899-12-30; for
// stamps before it the time of day is the absolute value of the fraction, the
// way such dates have always been stored.
#include <cstdint>
#include "KalimoProcs/day_stamp.h"

namespace calendar {

struct CivilTime {
  int year = 0, month = 0, day = 0;         // 1..9999, 1..12, 1..31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;                        // 1 = Sunday .. 7 = Saturday
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Day number of a date (days since 1899-12-30); false for an invalid date or
// one outside years 1..9999.
bool DayNumberOf(int year, int month, int day, long long& dayNumber);

// Fields to DayStamp; false when any field is out of range.
bool Compose(const CivilTime& t, daystamp::DayStamp& out);

// DayStamp to fields, rounded to the nearest millisecond; false for NaN,
// infinities and stamps outside years 1..9999.
bool Split(daystamp::DayStamp x, CivilTime& out);

}  // namespace calendar
