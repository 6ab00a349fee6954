#pragma once
// The date-time pattern language (yyyy, mm, dd, hh, nn, ss, zzz, ampm, quoted
// text, expanded regional formats, ...). Platform-free.
#include <optional>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/format_settings.h"
#include "KalimoProcs/text.h"

namespace patterns {

inline constexpr char16_t kIllegalFormatChar[] = u"Illegal character in format string";

struct DateFormatResult {
  bool ok = false;
  text::Text text;   // the formatted text (at most 255 characters) when ok
  text::Text error;  // kIllegalFormatChar when not ok
};

// Formats a DayStamp; a stamp outside years 1..9999 (NaN, infinities)
// formats as the date 1899-12-30 00:00 so that callers always get a text.
DateFormatResult FormatDateTime(text::TextView pattern, daystamp::DayStamp when,
                                const FormatSettings& fs = DefaultFormatSettings());

// Number patterns "#,##0" and "#,##0." followed by one to three "#".
text::Text FormatNumber(text::TextView pattern, double value,
                        const FormatSettings& fs = DefaultFormatSettings());

}  // namespace patterns
