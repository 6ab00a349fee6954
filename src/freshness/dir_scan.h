#pragma once
// The folder tree scan of the "Update Dirs" columns.
#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace freshness {

// Scan status codes.
enum ScanStatus : int {
  kScanNoChange = 0,
  kScanSkipped = 1,
  kScanMovedLater = 2,
  kScanMovedEarlier = 3,
  kScanWriteFailed = 4,
};

// Drive type of the volume holding the path, as GetDriveTypeW reports it
// (3 fixed when the path names no root).
int DriveTypeOf(text::TextView path);

// Walks the folder within depth and budget and brings its date in line with
// its newest content. On success sets status and, except for status 1, date.
bool ScanDirTree(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date,
                 int& status, bool nested);

}  // namespace freshness
