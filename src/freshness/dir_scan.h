#pragma once
// The folder tree scan of the "Update Dirs" columns.
#include <atomic>
#include <mutex>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"
#include "freshness/date_journal.h"
#include "freshness/exclude_dirs.h"

namespace freshness {

struct DirCache;

// Scan status codes.
enum ScanStatus : int {
  kScanNoChange = 0,
  kScanSkipped = 1,
  kScanMovedLater = 2,
  kScanMovedEarlier = 3,
  kScanWriteFailed = 4,
};

// The search service's newest modification date below a folder (the path as
// the host gave it; `notReparse` set when the folder is no reparse point).
// False: no answer, the walk lists the folder itself.
using FolderAgeFn = bool (*)(text::TextView path, bool notReparse, daystamp::DayStamp& newest);

// Date writes pass this gate: closed at unload, so that no folder date is
// written once the host has been told the plugin is gone. A write holds the
// lock for its whole length, so closing waits for a write under way.
struct DateWriteGate {
  std::mutex mutex;
  bool closed = false;
  // Set once a close has begun, before it waits for a write under way: a
  // write that has not yet begun is then refused, so the unload waits for
  // at most the one under way.
  std::atomic<bool> closing{false};
};
void OpenDateWrites(DateWriteGate& gate);
void CloseDateWrites(DateWriteGate& gate);

// What one walk reads besides its arguments, all taken by the caller at the
// start of the request (the settings from its one snapshot), so that a
// settings reload during a walk never changes what the walk reads.
struct ScanContext {
  const ExcludeLists* excludes = nullptr;       // null: nothing excluded
  const std::atomic<bool>* stop = nullptr;      // the host's stop request; null: never stopped
  DirCache* cache = nullptr;                    // entries made stale after a date write; may be null
  daystamp::DayStamp margin = 60.0 / 86400.0;   // MarginForChangeDateTime
  bool useEverything = false;                   // UseEverything
  FolderAgeFn folderAge = nullptr;              // null: the service never answers
  DateWriteGate* writeGate = nullptr;           // null: writes always allowed
  text::Text journalPath;                       // Kalimo-dates.log unless DateJournal=0; empty: off
  JournalLimits journalLimits;
  // For tests: called after a folder's listing is closed and before its
  // subfolders are walked, to act at a known point of a walk (a folder
  // vanishing, a stop, an unload).
  void (*afterListing)(void* arg, text::TextView folder) = nullptr;
  void* afterListingArg = nullptr;
  // For tests: called with the write gate held and the folder open for its
  // date write, once the journal has the line and before the date is set.
  void (*beforeDateWrite)(void* arg, text::TextView folder) = nullptr;
  void* beforeDateWriteArg = nullptr;
};

// Walks the folder within depth and budget and brings its date in line with
// its newest content. On success sets status and, except for status 1, date.
// Reparse points (junctions, symbolic links) are never walked or written:
// met inside the tree, their own listing date counts for the parent; asked
// for themselves, they report status 1.
bool ScanDirTree(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date,
                 int& status, bool nested, const ScanContext& context);

using ScanFn = bool (*)(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date,
                        int& status, bool nested, const ScanContext& context);

// SetDirTimes: writes the folder's creation and last-write times (local
// DayStamps, 0 keeps one) through an exclusive open, so a folder another
// program holds open is left alone. The last-access time is kept.
bool SetDirTimes(text::TextView path, daystamp::DayStamp creation, daystamp::DayStamp lastWrite,
                 daystamp::DayStamp lastAccess);

}  // namespace freshness
