#pragma once
// The one write of folder times, with the exact times before and after for
// the date journal. Windows only.
#include <cstdint>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace freshness {

struct DirTimesWritten {
  int64_t creationBefore = 0, lastWriteBefore = 0;  // UTC file times
  int64_t creationAfter = 0, lastWriteAfter = 0;
};

// Called with the folder open and checked, right before its times are set,
// with the times it has and the times it is to get; false: nothing is set.
using BeforeSetFn = bool (*)(void* arg, const DirTimesWritten& planned);

// Opens the folder at `accessPath` (used as given: the caller picks its
// form) for reading and writing without sharing, so the write fails while
// any other handle to the folder is open. The open does not follow a
// reparse point, and a path that turned out to be one (or no folder) is
// refused, so no link target is ever written. Writes the times that are not
// 0 and keeps the others; a date without a file time refuses the write.
// With `unchangedSince`, writes only while the folder's last-write time is
// still that one (to the millisecond): a folder whose entries changed, or
// that was replaced by a namesake, after the caller read it is left alone,
// since the date the caller worked out belongs to what it saw. With
// `localOffset`, the dates are turned into file times with that UTC offset
// (a walk's own) instead of the current one. `written` receives the times
// before and, read back, after; once `beforeSet` agreed, also when setting
// them failed.
bool WriteDirTimes(text::TextView accessPath, daystamp::DayStamp creation, daystamp::DayStamp lastWrite,
                   daystamp::DayStamp lastAccess, DirTimesWritten* written,
                   const daystamp::DayStamp* unchangedSince = nullptr, const int64_t* localOffset = nullptr,
                   BeforeSetFn beforeSet = nullptr, void* beforeSetArg = nullptr);

}  // namespace freshness
