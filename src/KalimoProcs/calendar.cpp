/*
 * Converts between calendar fields and day stamps by way of a whole day count from 0001-01-01.
 * Compose validates the fields, counts the days and attaches the time as a fraction; Split rounds
 * to whole milliseconds first and then takes days and time apart with integers. Both treat the
 * fraction as a magnitude, whatever the stamp's sign.
 */
#include "KalimoProcs/calendar.h"

#include <cmath>

namespace calendar {
namespace {

constexpr long long kMsPerDay = 86400000LL;
// Day number of 0001-01-01 counted from 1899-12-30.
constexpr long long kDayOfYear1 = -693593;

// Days from 0001-01-01 (day 0) for a proleptic Gregorian date.
long long DaysFromYear1(int y, int m, int d) {
  // Days before each month in a common year, so `m` must already be 1..12. 2024-03-01 gives 738885
  // + 59 + 0, plus 1 for the leap day: 738945, which is stamp 45352.
  static constexpr int kCum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long long yy = y - 1;
  long long days = yy * 365 + yy / 4 - yy / 100 + yy / 400 + kCum[m - 1] + (d - 1);
  if (m > 2 && IsLeapYear(y)) ++days;
  return days;
}

void DateFromYear1(long long days, int& y, int& m, int& d) {
  // 400-year cycles of 146097 days, then centuries, 4-year cycles and years.
  long long n400 = days / 146097;
  long long r = days % 146097;
  long long n100 = r / 36524;
  // The last day of a 400-year cycle (remainder 146096) divides to 4, but it belongs to the fourth
  // century, index 3. The same holds below for day 1460 of a 4-year cycle, its December 31.
  if (n100 == 4) n100 = 3;
  r -= n100 * 36524;
  long long n4 = r / 1461;
  r -= n4 * 1461;
  long long n1 = r / 365;
  if (n1 == 4) n1 = 3;
  r -= n1 * 365;
  y = int(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
  m = 1;
  while (true) {
    int dim = DaysInMonth(y, m);
    if (r < dim) break;
    r -= dim;
    ++m;
  }
  d = int(r) + 1;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

bool DayNumberOf(int year, int month, int day, long long& dayNumber) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  dayNumber = DaysFromYear1(year, month, day) + kDayOfYear1;
  return true;
}

bool Compose(const CivilTime& t, daystamp::DayStamp& out) {
  long long dn;
  if (!DayNumberOf(t.year, t.month, t.day, dn)) return false;
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59 ||
      t.millisecond < 0 || t.millisecond > 999)
    return false;
  double frac = ((t.hour * 60.0 + t.minute) * 60.0 + t.second + t.millisecond / 1000.0) / 86400.0;
  // Before day 0 the fraction is subtracted: 1899-12-29 06:00 is day -1 and 0.25, giving -1.25.
  out = dn >= 0 ? double(dn) + frac : double(dn) - frac;
  return true;
}

bool Split(daystamp::DayStamp x, CivilTime& out) {
  if (!std::isfinite(x)) return false;
  // Years 1..9999 span about +-3.5 million days; reject anything further out
  // before the multiplication below can overflow.
  if (x < -693594.0 || x > 2958466.0) return false;
  // Rounding before the split lets a carry reach the date, so no field ends up as 60 seconds or 24
  // hours.
  long long total = std::llround(x * double(kMsPerDay));
  long long dn = total / kMsPerDay;  // truncates toward zero
  // For -1.25 the total is -108000000: day -1, and 21600000 ms, which is 06:00.
  long long ms = (total < 0 ? -total : total) % kMsPerDay;
  long long days = dn - kDayOfYear1;
  // The coarse bounds above admit 2958466.0, and rounding can also reach that day; its day count
  // of 3652059 is one too many.
  if (days < 0 || days > DaysFromYear1(9999, 12, 31)) return false;
  DateFromYear1(days, out.year, out.month, out.day);
  out.hour = int(ms / 3600000);
  out.minute = int(ms / 60000 % 60);
  out.second = int(ms / 1000 % 60);
  out.millisecond = int(ms % 1000);
  // 0001-01-01 was a Monday; 1 = Sunday.
  out.dayOfWeek = int((days + 1) % 7) + 1;
  return true;
}

}  // namespace calendar
