#pragma once
// The date-time pattern language (yyyy, mm, dd, hh, nn, ss, zzz, ampm, quoted
// text, expanded regional formats, ...) and the number patterns of the size
// columns. Platform-free.
#include <cstddef>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/format_settings.h"
#include "KalimoProcs/text.h"

namespace patterns {

inline constexpr char16_t kIllegalFormatChar[] = u"Illegal character in format string";

// Longest date-time text; a piece that would pass it is left out whole.
inline constexpr size_t kMaxFormattedLength = 255;

struct DateFormatResult {
  bool ok = false;
  text::Text text;   // the formatted text (at most 255 characters) when ok
  text::Text error;  // kIllegalFormatChar when not ok
};

// Formats a DayStamp. The only failure is a stray "a" (one that does not start
// ampm, am/pm or a/p), in the pattern or in a regional format it expands.
// Every other input gives a text: stamps past 9999-12-31 23:59:59.999 (and
// +infinity) format as that instant, stamps before 0001-01-01 (and -infinity)
// as 0001-01-01 00:00, and NaN as day 0 (1899-12-30 00:00), the stamp the
// plugin uses for "no date". An empty pattern formats as "c".
DateFormatResult FormatDateTime(text::TextView pattern, daystamp::DayStamp when,
                                const FormatSettings& fs = UserFormatSettings());

// FormatDateTime(u"yyyy.mm.dd hh:nn:ss", when, fs) written straight out: the
// sort key of every "Age Sort" cell, where reading the pattern would cost
// more than the rest of the key.
text::Text FormatSortableDateTime(daystamp::DayStamp when, const FormatSettings& fs = UserFormatSettings());

// The same on fields already split (for callers holding a wall-clock time).
DateFormatResult FormatCivilTime(text::TextView pattern, const calendar::CivilTime& when,
                                 const FormatSettings& fs = UserFormatSettings());

// Number patterns "#,##0" and "#,##0." followed by one to three "#": grouped
// by three with the thousands separator when the pattern holds ",", as many
// optional decimals as "#" follow the first "." (at most 18), trailing zero
// decimals dropped, "-" in front of a negative value.
// Rounding works on the shortest decimal form of the double (the digits that
// read back as the same double, as the value would be written), and an exact
// half there rounds away from zero: 2.5 -> 3, 0.125 -> 0.13, 1.005 -> 1.01.
// A value that rounds to zero has no sign. NaN and infinities give "NAN",
// "INF" and "-INF".
text::Text FormatNumber(text::TextView pattern, double value,
                        const FormatSettings& fs = UserFormatSettings());

// Zero-width marks that make the hour token right after them count 1..12 or
// 0..23 whatever the rest of the pattern holds. Converted Windows pictures
// need them: there the letter case of the hour decides, here an AM/PM token.
// Private-use characters, which no one types into a settings file.
inline constexpr char16_t kTwelveHourClockMark = u'\uE012';
inline constexpr char16_t kTwentyFourHourClockMark = u'\uE024';

// Converts a Windows locale picture ("M/d/yyyy", "h:mm:ss tt", "dddd, MMMM d,
// yyyy", "HH'h'mm") into this pattern language: M runs become month tokens,
// m runs minutes (n), h and H hours, t and tt the regional AM/PM text, d runs
// longer than four stay day names, era tokens (g) are dropped, and literal
// text that would mean something here (letters, quotes, "/", ":") is quoted so
// that it stays literal.
text::Text LocalePictureToPattern(text::TextView picture);

}  // namespace patterns
