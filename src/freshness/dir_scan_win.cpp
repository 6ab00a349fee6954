#include <windows.h>

#include "freshness/dir_scan.h"

namespace freshness {

// Until the tree walk lands, every folder reports "skipped": nothing is read
// and no folder date is ever written.
bool ScanDirTree(text::TextView, int, int&, int, daystamp::DayStamp&, int& status, bool, const ScanContext&) {
  status = kScanSkipped;
  return true;
}

}  // namespace freshness
