/*
 * Decides what can be known about a folder without opening it: OutcomeFromJournal settles it from
 * the merged entry alone, and only when that returns nothing does RestoreDates read the folder's
 * times, which StillAsWritten then compares.
 */
#include "freshness/date_restore.h"

namespace freshness {

const char* RestoreOutcomeText(RestoreOutcome outcome) {
  switch (outcome) {
    case RestoreOutcome::kRestored:
      return "restored";
    case RestoreOutcome::kWouldRestore:
      return "would be restored";
    case RestoreOutcome::kAlreadyRestored:
      return "already restored";
    case RestoreOutcome::kUnchanged:
      return "its dates are already the ones from before";
    case RestoreOutcome::kChangedSince:
      return "changed since the plugin wrote it";
    case RestoreOutcome::kGone:
      return "gone";
    case RestoreOutcome::kCannotWrite:
      return "cannot be written";
  }
  return "";
}

std::optional<RestoreOutcome> OutcomeFromJournal(const JournalEntry& e) {
  // The mark is tested before the times, so a marked entry whose times also match counts as
  // already restored.
  if (e.restored) return RestoreOutcome::kAlreadyRestored;
  if (e.lastWriteBefore == e.lastWriteAfter && e.creationBefore == e.creationAfter) return RestoreOutcome::kUnchanged;
  return std::nullopt;
}

bool StillAsWritten(const JournalEntry& e, int64_t creationNow, int64_t lastWriteNow) {
  return lastWriteNow == e.lastWriteAfter && (!WroteCreation(e) || creationNow == e.creationAfter);
}

}  // namespace freshness
