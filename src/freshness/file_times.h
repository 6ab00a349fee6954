#pragma once
// Time conversions shared by the probes, the tree scan and the date update.
#include <cstdint>
#include <optional>

#include "KalimoProcs/day_stamp.h"

namespace freshness {

// The FAT directory-entry form: time in the low 16 bits, date in the high 16.
// Empty when the fields form no valid date and time (month 0, hour 24, ...).
std::optional<daystamp::DayStamp> DosTimeToDayStamp(uint32_t dosDateTime);

// The date selector of WhichDateUseForFiles / WhichDateUseForDirs over two raw
// UTC file times: 1 creation, 2 last write, 3 the later, anything else the earlier.
int64_t PickFileTime(int selector, int64_t creation, int64_t lastWrite);

}  // namespace freshness
