#pragma once
// The value request pipeline of fields 0 to 6: cache lookup, item probe,
// scan decision, column text, status marker, result code, copy into the
// host's buffer, cache store.
#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace plugin {

// Answers one request for fields 0..6; may throw (the caller's guard turns
// an exception into -2).
int AnswerValue(text::TextView path, int fieldIndex, void* buffer, int maxLength, int flags);

// Seams for what a test machine cannot produce: drive types other than fixed
// ones, and tree-scan outcomes. Null restores the real function.
using DriveTypeFn = int (*)(text::TextView path);
using ScanFn = bool (*)(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date,
                        int& status, bool nested);
void SetDriveTypeForTesting(DriveTypeFn fn);
void SetScanForTesting(ScanFn fn);

}  // namespace plugin
