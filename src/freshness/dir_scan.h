#pragma once
// The folder tree scan of the "Update Dirs" columns.
#include <atomic>
#include <mutex>
#include <optional>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"
#include "freshness/drive_type.h"
#include "freshness/date_journal.h"
#include "freshness/exclude_dirs.h"
#include "freshness/item_probes.h"

namespace freshness {

struct DirCache;

// Scan status codes.
enum ScanStatus : int {
  kScanNoChange = 0,
  kScanSkipped = 1,
  kScanMovedLater = 2,
  kScanMovedEarlier = 3,
  kScanWriteFailed = 4,      // the folder was held open: nothing written
  kScanChangedMeanwhile = 5,  // the folder changed after it was read: nothing written, walked again next time
};

// What the search service said about the newest modification date below a
// folder (the path as the host gave it; `notReparse` set when the folder is
// no reparse point).
enum class FolderAgeAnswer {
  kAnswered,        // `newest` holds its date
  kNoUsableAnswer,  // the service is there but gave nothing usable (busy, not ready, too slow, no item)
  kNoService,       // no service window at all
};
using FolderAgeFn = FolderAgeAnswer (*)(text::TextView path, bool notReparse, daystamp::DayStamp& newest);

// The drive kinds a walk may write on (the ordinary or the on-demand
// permissions of the request), judged where each folder really is.
struct DrivePermissions {
  bool removable = true, network = true, cdRom = true;
  bool AllowsAll() const { return removable && network && cdRom; }
  bool Allows(int driveType) const {
    switch (driveType) {
      case kDriveRemovable: return removable;
      case kDriveRemote: return network;
      case kDriveCdRom: return cdRom;
      default: return true;
    }
  }
};

// How a listing fails, for tests: the machine cannot make a folder refuse a
// listing (the tests run with every right).
enum class ListingFault {
  kNone,
  kRefused,     // the listing cannot be opened: access denied
  kEndsEarly,   // an error after the first entry
};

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
  FolderAgeFn folderAge = nullptr;              // null: no service
  DrivePermissions drives;                      // where dates may be written
  DateWriteGate* writeGate = nullptr;           // null: writes always allowed
  text::Text journalPath;                       // Kalimo-dates.log unless DateJournal=0; empty: off
  JournalLimits journalLimits;
  // The folder's own times as the request's probe read them through the same
  // exact path a moment before (the walk then reads them no second time);
  // empty: the walk reads them itself.
  std::optional<ProbedTimes> probed;
  // For tests: called after a folder's listing is closed and before its
  // subfolders are walked, to act at a known point of a walk (a folder
  // vanishing, a stop, an unload).
  void (*afterListing)(void* arg, text::TextView folder) = nullptr;
  void* afterListingArg = nullptr;
  // For tests: what the machine cannot produce. `listingFault` makes a
  // folder's listing fail; `handedToWriter` sees every date the walk hands
  // the date writer (creation and last-write, 0 for one kept), since the
  // file system may keep no creation time of its own to read back.
  ListingFault (*listingFault)(void* arg, text::TextView folder) = nullptr;
  void (*handedToWriter)(void* arg, text::TextView folder, daystamp::DayStamp creation,
                         daystamp::DayStamp lastWrite) = nullptr;
  void* hookArg = nullptr;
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
//
// What the walk never does, whatever the source of a date (listing, the
// search service, an answer it kept):
// - count a date outside the years 1980 to 2107, or later than now plus the
//   margin (the clock and the UTC offset are taken once, at the start);
// - date a folder before an item directly inside it whose date counts: a
//   service date that would move a folder earlier is checked against a
//   listing of the folder's own entries first;
// - move a date earlier when it did not see everything: cut short by the
//   budget or a stop, a listing below that failed, or a listing that stands
//   in for a service that is there but gave no usable answer;
// - write a folder on a drive kind `drives` refuses (judged by the final
//   path of the folder), an excluded folder however its path is spelt, or a
//   folder that changed after it was read.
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
