#pragma once
// The value request pipeline of fields 0 to 6: cache lookup, item probe,
// scan decision, column text, status marker, result code, copy into the
// host's buffer, cache store. The decisions are in pipeline_steps.h.
#include "KalimoProcs/text.h"
#include "freshness/dir_scan.h"
#include "plugin/process_state.h"

namespace plugin {

// Answers one request for fields 0..6; may throw (the caller's guard turns
// an exception into -2).
int AnswerValue(text::TextView path, int fieldIndex, void* buffer, int maxLength, int flags);

// A seam for tree-scan outcomes (drive types have theirs in
// freshness/drive_type.h). Null restores the real scan.
inline void SetScanForTesting(freshness::ScanFn fn) { Process().scanForTesting.store(fn); }
// What the walk hears from the search service (null: no answer); tests use
// it to act at the start of a walk.
inline void SetFolderAgeForTesting(freshness::FolderAgeFn fn) { Process().folderAgeForTesting.store(fn); }

// Kalimo-dates.log beside the settings file.
text::Text DateJournalPath(text::TextView settingsPath);

}  // namespace plugin
