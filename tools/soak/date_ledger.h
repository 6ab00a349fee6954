#pragma once
// Folder dates held to the disk from both sides. Now and then the soak takes
// a checkpoint: a snapshot of every folder's times, then the date journal's
// new lines, while its own changer waits; the changer reads each folder it
// touched right after touching it. Between two snapshots:
// - a folder whose times changed must end on the times a journal line or
//   one of the soak's own changes gave it: a date the plugin wrote without
//   its line shows as a change nobody recorded;
// - a journal line must start from times its folder really had (what a
//   restore puts back), and its times after must show on disk unless a later
//   change of that folder came first.
// Because the snapshot is taken before the journal is read and a line is
// written before its date, a date a snapshot shows has its line in that
// checkpoint or an earlier one; a line's date may show only at the next
// snapshot. Platform-free.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KalimoProcs/text.h"
#include "freshness/date_journal.h"

namespace soak {

struct FolderTimes {
  int64_t creation = 0, lastWrite = 0;  // UTC file times
  bool operator==(const FolderTimes&) const = default;
};
// Folder key (FolderKey) to its times.
using FolderSnapshot = std::map<text::Text, FolderTimes>;

// One of the soak's own changes: the times the folder had right after it.
struct OwnChange {
  text::Text folder;
  FolderTimes after;
};

struct Checkpoint {
  FolderSnapshot folders;                      // taken first
  std::vector<freshness::JournalEntry> lines;  // then read from the journal, in the order written
  std::vector<OwnChange> own;                  // the soak's changes since the previous checkpoint
};

struct LedgerFigures {
  size_t foldersChanged = 0;      // folders whose times differ between two snapshots
  size_t changedByPlugin = 0;     // ... ending on a journal line's times
  size_t changedByOwn = 0;        // ... ending on the times of one of the soak's own changes
  size_t changedUnrecorded = 0;   // ... neither: written without a journal line
  size_t linesChecked = 0;        // journal lines held to the disk
  size_t linesShown = 0;          // ... whose times after a snapshot showed
  size_t linesOvertaken = 0;      // ... whose folder changed again before a snapshot could show them
  size_t linesUnseen = 0;         // lines of folders no snapshot around them saw (gone, or unreadable)
  size_t beforeNotOnDisk = 0;     // lines starting from times their folder did not have
  size_t afterNeverShown = 0;     // lines whose times after never reached the disk
  std::vector<std::string> examples;  // the first few faults, for the report
  size_t Faults() const { return changedUnrecorded + beforeNotOnDisk + afterNeverShown; }
};

struct DateLedger {
  std::optional<Checkpoint> previous;
};

// Adds the next checkpoint. The first one (after a new ledger or Finish) is
// the baseline: its snapshot is what later ones are compared with.
void AddCheckpoint(DateLedger& ledger, Checkpoint next, LedgerFigures& figures);

// Settles the last checkpoint's lines, taken while nothing wrote dates: their
// times must show in its own snapshot. The next checkpoint is a baseline.
void FinishLedger(DateLedger& ledger, LedgerFigures& figures);

// The key of a folder below the soak's tree: the changer renames the busy
// part's top folders dK to dK_r and back, and a folder keeps its key
// through that. `busy` is the busy part's path.
text::Text FolderKey(text::TextView busy, text::TextView path);

}  // namespace soak
