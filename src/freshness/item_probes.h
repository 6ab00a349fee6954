#pragma once
// The one place that reads item times and attributes from the file system and
// converts between file times (UTC ticks) and local DayStamps. Every probe
// reaches exactly the item named (ExactAccessPath): "a." is never its
// namesake "a", and a bare drive "Z:" is its root.
#include <cstdint>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/file_attributes.h"
#include "KalimoProcs/text.h"

namespace freshness {

// An item's times and attributes as the file system gave them (UTC file
// times), kept for a walk of the same folder that follows at once.
struct ProbedTimes {
  int64_t creation = 0, lastWrite = 0;
  uint32_t attributes = 0;
};

// Attributes and the date the age columns show (by the selectors); false with
// both outputs 0 when the item cannot be queried. `raw`, when given, receives
// what was read; `localOffset`, when given, is the UTC offset the request
// took with its clock (else the current one is read).
bool GetItemTimeAndAttributes(text::TextView path, int whichForFiles, int whichForDirs, uint32_t& attributes,
                              daystamp::DayStamp& date, ProbedTimes* raw = nullptr,
                              const int64_t* localOffset = nullptr);
// A file's date from its directory entry in DOS form (2-second resolution);
// 0 for a missing entry, a folder, or a time outside the DOS range.
daystamp::DayStamp GetFileTimeByFind(text::TextView path, int which);
// GetFileAttributesW of the exact form; kNoAttributes on failure.
uint32_t GetAttributesOnly(text::TextView path);
bool GetDirTimes(text::TextView path, daystamp::DayStamp& creation, daystamp::DayStamp& lastWrite,
                 uint32_t& attributes);

// UTC file time to local DayStamp with the current UTC offset (the time
// seam's); 0 when it has no calendar date.
daystamp::DayStamp FileTimeToDayStamp(int64_t fileTime);
// Local DayStamp to UTC file time, to the millisecond; 0 when it has none.
int64_t DayStampToFileTime(daystamp::DayStamp stamp);
// The same with an offset the caller took once: a walk converts every date
// it reads and writes with the offset of its start.
daystamp::DayStamp FileTimeToDayStampAt(int64_t fileTime, int64_t localOffset);
int64_t DayStampToFileTimeAt(daystamp::DayStamp stamp, int64_t localOffset);

}  // namespace freshness
