#include <windows.h>

#include "KalimoProcs/long_path.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/dir_scan.h"

namespace freshness {

int DriveTypeOf(text::TextView path) {
  text::Text p = paths::StripLongPathPrefix(path);
  text::Text root;
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    size_t first = p.find(u'\\', 2);
    if (first == text::Text::npos) return DRIVE_FIXED;
    size_t second = p.find(u'\\', first + 1);
    root = second == text::Text::npos ? p + u"\\" : p.substr(0, second + 1);
  } else if (p.size() >= 2 && p[1] == u':') {
    root = p.substr(0, 2) + u"\\";
  } else {
    return DRIVE_FIXED;
  }
  return int(GetDriveTypeW(wide::W(root)));
}

// Until the tree walk lands, every folder reports "skipped": nothing is read
// and no folder date is ever written.
bool ScanDirTree(text::TextView, int, int&, int, daystamp::DayStamp&, int& status, bool, const ScanContext&) {
  status = kScanSkipped;
  return true;
}

}  // namespace freshness
