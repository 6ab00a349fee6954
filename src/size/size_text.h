#pragma once
// The values and display texts of the size columns: a byte count scaled to
// the unit the host chose, its text ("1,536", "1.5", "117.7 MB") with the
// user's separators, and both written into the host's value buffer.
// Platform-free.
#include "KalimoProcs/format_settings.h"
#include "KalimoProcs/text.h"

namespace sizecol {

// Unit indexes of the units string "bytes|kbytes|Mbytes|Gbytes|HR".
inline constexpr int kUnitBytes = 0;
inline constexpr int kUnitKilobytes = 1;
inline constexpr int kUnitMegabytes = 2;
inline constexpr int kUnitGigabytes = 3;
inline constexpr int kUnitHumanReadable = 4;

// Bytes in the unit: divided by 1024 once per unit index (none below 1), so
// indexes past 3 that the host never sends scale further; the readable unit
// keeps the bytes, its text carries the unit.
double ScaleToUnit(double bytes, int unitIndex);

// Bytes divided by 1024 while they reach 1024 (at most six times, up to EB),
// with at most four significant digits before rounding: "512 B", "1.5 kB",
// "117.7 MB", "1,024 kB" (1023.9 kB does not become "1 MB").
text::Text HumanReadableSize(double bytes, const patterns::FormatSettings& fs = patterns::UserFormatSettings());

// The text of a value already in its unit: whole grouped bytes, up to three
// decimals for the other units, the readable text for unit 4.
text::Text FormatSizeText(double value, int unitIndex,
                          const patterns::FormatSettings& fs = patterns::UserFormatSettings());

// The value as a double in the first 8 bytes and, when the buffer is longer,
// its text from byte 8 on: UTF-16 cut to (length - 8) / 2 units with the NUL,
// or 8-bit in the ANSI code page cut to length - 8 bytes with the NUL. A
// buffer too short for the double gets nothing: answers false.
bool WriteSizeValue(double value, int unitIndex, void* buffer, int lengthBytes, bool wide,
                    const patterns::FormatSettings& fs = patterns::UserFormatSettings());

}  // namespace sizecol
