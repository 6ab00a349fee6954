/*
 * Unpacks a DOS date and time into a day stamp, and picks one of two raw file times by a selector.
 * Neither function reads a clock or a time zone.
 */
#include "freshness/file_times.h"

#include "KalimoProcs/calendar.h"

namespace freshness {

std::optional<daystamp::DayStamp> DosTimeToDayStamp(uint32_t v) {
  uint32_t d = v >> 16, t = v & 0xFFFF;
  calendar::CivilTime c;
  // Seven bits count years from 1980: 44 means 2024, and the highest value, 127, means 2107.
  c.year = 1980 + int(d >> 9);
  c.month = int((d >> 5) & 15);
  c.day = int(d & 31);
  c.hour = int(t >> 11);
  c.minute = int((t >> 5) & 63);
  // Seconds are stored halved, so 3 means 6.
  c.second = int(t & 31) * 2;
  daystamp::DayStamp out;
  if (!calendar::Compose(c, out)) return std::nullopt;
  return out;
}

int64_t PickFileTime(int selector, int64_t creation, int64_t lastWrite) {
  switch (selector) {
    case 1: return creation;
    case 2: return lastWrite;
    case 3: return lastWrite > creation ? lastWrite : creation;
    default: return lastWrite < creation ? lastWrite : creation;
  }
}

}  // namespace freshness
