#pragma once
// DayStamp: days since 1899-12-30 00:00 local time as a double; the fraction is
// the time of day. Durations are differences (1 second = 1/86400).

namespace daystamp {

using DayStamp = double;

inline constexpr DayStamp kSecond = 1.0 / 86400.0;
inline constexpr DayStamp kMinute = 1.0 / 1440.0;
inline constexpr DayStamp kHour = 1.0 / 24.0;

inline constexpr DayStamp Seconds(double s) { return s / 86400.0; }

}  // namespace daystamp
