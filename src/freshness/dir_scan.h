#pragma once
// The folder tree scan of the "Update Dirs" columns.
#include <atomic>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"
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

// What one walk reads besides its arguments, all taken by the caller at the
// start of the request (the settings from its one snapshot), so that a
// settings reload during a walk never changes what the walk reads.
struct ScanContext {
  const ExcludeLists* excludes = nullptr;       // null: nothing excluded
  const std::atomic<bool>* stop = nullptr;      // the host's stop request; null: never stopped
  DirCache* cache = nullptr;                    // entries made stale after a date write; may be null
  daystamp::DayStamp margin = 60.0 / 86400.0;   // MarginForChangeDateTime
  bool useEverything = false;                   // UseEverything
};

// Walks the folder within depth and budget and brings its date in line with
// its newest content. On success sets status and, except for status 1, date.
bool ScanDirTree(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date,
                 int& status, bool nested, const ScanContext& context);

using ScanFn = bool (*)(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date,
                        int& status, bool nested, const ScanContext& context);

}  // namespace freshness
