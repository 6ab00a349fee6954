#pragma once
// Puts folder dates back from the date journal (both files): each folder in
// the journal gets the times it had before the plugin's last run of writes,
// provided it still has the times that run ended with; a folder changed
// since is left to whoever changed it. What was put back is marked in the
// journal, so that a second run puts back nothing again. Shared by
// kalimo-restore.exe and the tests. Windows only.
#include <windows.h>

#include <vector>

#include "freshness/date_journal_win.h"
#include "freshness/date_restore.h"

namespace freshness {

struct RestoreOptions {
  text::Text journal;  // the current file (Kalimo-dates.log); the older one lies beside it
  text::Text under;    // empty: every folder; else only this folder and those below it
  bool dryRun = false;
};

struct FolderRestore {
  JournalEntry entry;  // merged: the times before and after the plugin's writes
  RestoreOutcome outcome = RestoreOutcome::kCannotWrite;
  DWORD error = 0;     // with kCannotWrite
  bool marked = true;  // restored and recorded in the journal as such
};

struct RestoreRun {
  bool journalFound = false;
  DWORD journalError = 0;              // the journal exists but could not be read
  std::vector<FolderRestore> folders;  // the folder written last first
};

RestoreRun RestoreDates(const RestoreOptions& options);

// Whether `folder` is `under` or lies below it, compared as the system
// compares names (case-blind), both without the "\\?\" prefix.
bool IsUnder(text::TextView folder, text::TextView under);

}  // namespace freshness
