#pragma once
// Text of the "Age" and "Age (Update Dirs)" columns: a number with a unit
// suffix below the thresholds of the display mode, a formatted date above them.
#include <cstdint>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/format_settings.h"
#include "KalimoProcs/text.h"
#include "config/settings.h"

namespace columns {

using daystamp::DayStamp;

// Age of `itemTime` at local time `now` in display mode `mode` (1..3; any
// other value counts as mode 1). An item time of 0, NaN or infinity has no
// date and shows StrNoDateTime.
text::Text AgeText(DayStamp itemTime, DayStamp now, int mode, const config::Settings& settings,
                   const patterns::FormatSettings& fs = patterns::UserFormatSettings());

// Which of the three plural forms (1, 2 or 3) follows the number n.
int PluralForm(int64_t n);

// n in decimal, filled in front with the first character of `fill` (a
// surrogate pair counts as one) until as many characters stand as the number
// of digits of thresholdInUnit rounded half to even; no filling when `fill` is
// empty.
text::Text PaddedNumber(int32_t n, double thresholdInUnit, text::TextView fill);

// Nearest integer, a half going to the even neighbour, clamped into int32
// (NaN gives 0).
int32_t RoundHalfEvenToInt32(double x);

}  // namespace columns
