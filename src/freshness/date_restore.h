#pragma once
// Putting folder dates back from the date journal: what the journal alone
// says about a folder, and the words a report uses for each outcome. The
// work on the disk is in date_restore_win.h.
#include <cstdint>
#include <optional>

#include "freshness/date_journal.h"

namespace freshness {

enum class RestoreOutcome {
  kRestored,         // its times from before the plugin's writes are back
  kWouldRestore,     // a dry run: they would be put back
  kAlreadyRestored,  // a restore put them back before
  kUnchanged,        // the plugin's writes ended on the times it began with
  kChangedSince,     // its times are no longer those the plugin wrote: left to whoever changed them
  kGone,             // no folder at that path any more
  kCannotWrite,      // the folder could not be opened or its times set
};

// "restored", "changed since the plugin wrote it", ...
const char* RestoreOutcomeText(RestoreOutcome outcome);
// Whether the outcome leaves the folder as the user wants it: everything but kCannotWrite.
inline bool RestoreSucceeded(RestoreOutcome outcome) { return outcome != RestoreOutcome::kCannotWrite; }

// For a folder's merged entry (MergeJournal): kAlreadyRestored or kUnchanged
// when the journal alone settles it, else nothing and the disk decides.
std::optional<RestoreOutcome> OutcomeFromJournal(const JournalEntry& merged);

// Whether a folder's current times are still the ones its entry ends with.
// The creation time counts only where the plugin wrote it: a file system that
// keeps no creation time of its own moves it with every write.
bool StillAsWritten(const JournalEntry& merged, int64_t creationNow, int64_t lastWriteNow);

}  // namespace freshness
