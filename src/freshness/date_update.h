#pragma once
// What a walk does with a folder's dates once it knows the newest date of
// its content: the creation-time rule and the date decision. Both are plain
// functions of the folder's times; the write itself (SetDirTimes) is
// Windows code. All dates are local DayStamps; 0 means "none".
#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace freshness {

using daystamp::DayStamp;

// A creation time this plugin set under TryToSaveCreationDate=2: seconds a
// multiple of 10 and milliseconds exactly 700, in local time.
bool HasCreationMarker(DayStamp creation);
// `creation` with its seconds rounded down to a multiple of 10 and its
// milliseconds set to 700 (date, hour and minute kept).
DayStamp WithCreationMarker(DayStamp creation);

// Applied right after the folder's times are read: a creation time later
// than the last-write time (a copied folder) that carries no marker becomes
// the last-write time, and is noted to be written back. Every creationMode
// above 0 applies it.
void ApplyCreationRule(DayStamp& creation, DayStamp lastWrite, int creationMode, DayStamp& notedCreation);

struct DateInput {
  DayStamp creation = 0;   // after the creation-time rule
  DayStamp lastWrite = 0;
  DayStamp newest = 0;     // newest content date the walk found; 0 for none
  bool aborted = false;    // the walk of this folder (or one below it) was cut short
  DayStamp notedCreation = 0;
  int creationMode = 0;    // TryToSaveCreationDate
  DayStamp margin = 0;     // MarginForChangeDateTime
};

// What to write and what to report. `write` asks for SetDirTimes with
// `writeCreation` and `writeLastWrite` (0 keeps a time as it is).
struct DatePlan {
  int status = 0;          // 0 kept, 2 moved later, 3 moved earlier
  DayStamp reported = 0;   // the date the column shows
  bool write = false;
  DayStamp writeCreation = 0;
  DayStamp writeLastWrite = 0;
  // A failed write of a new last-write date reports status 4; a failed
  // write of only a noted creation time changes nothing.
  bool failureIsReported = false;
};

// Keeps the date when nothing newer or older than the margin was found, and
// when a cut-short walk found nothing later than the margin (a partial walk
// may move a date later, never earlier). Times are compared to the
// millisecond, the precision they are written with, so a date that was
// written once is never rewritten because of rounding; a margin below zero
// counts as zero, so that it cannot let a cut-short walk move a date earlier.
DatePlan DecideDate(const DateInput& in);

}  // namespace freshness
