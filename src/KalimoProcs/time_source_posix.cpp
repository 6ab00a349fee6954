/*
 * Reads the POSIX clocks afresh on each call: wall time goes through localtime_r into a DayStamp,
 * while ticks come from the steady clock, which wall-clock changes don't move.
 */
#include <chrono>
#include <ctime>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/time_source.h"

namespace timesource {

daystamp::DayStamp SystemNow() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = std::time_t(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  calendar::CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second (tm_sec 60) is held at 59.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // localtime_r sees whole seconds only, so 1500 ms becomes second 1 plus 500 here.
  t.millisecond = int(ms % 1000);
  daystamp::DayStamp out = 0;
  calendar::Compose(t, out);
  return out;
}

uint64_t SystemTicks() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

int64_t SystemLocalOffsetTicks() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Seconds to 100 ns ticks: UTC+1 gives 3600 * 10000000 = 36000000000.
  return int64_t(local.tm_gmtoff) * 10000000;
}

LocalReading SystemNowWithOffset() { return {SystemNow(), SystemLocalOffsetTicks()}; }

}  // namespace timesource
