/*
 * Sets the creation, last-write and last-access times of one folder through a single handle. The
 * dates are turned into file times before the folder is opened, so a date that cannot be converted
 * ends the call without touching the disk. The checks, the reading of the old times, the callback,
 * the write and the reading back then share that one unshared handle, so they all concern the same
 * folder.
 */
#include <windows.h>

#include <cmath>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/dir_scan.h"
#include "freshness/dir_times_win.h"
#include "freshness/item_probes.h"
#include "freshness/scan_rules.h"

namespace freshness {
namespace {

using calendar::ToFileTime;
int64_t Ticks(const FILETIME& ft) { return calendar::FileTimeTicks(ft); }

// A time to write, or null to keep the current one; false when a date that
// is not 0 has no file time (it must not become 1601-01-01).
bool TimeToWrite(daystamp::DayStamp stamp, int64_t localOffset, FILETIME& ft, const FILETIME*& p) {
  p = nullptr;
  if (stamp == 0) return true;
  const int64_t ticks = DayStampToFileTimeAt(stamp, localOffset);
  if (ticks <= 0) return false;
  ft = ToFileTime(ticks);
  p = &ft;
  return true;
}

}  // namespace

bool WriteDirTimes(text::TextView accessPath, daystamp::DayStamp creation, daystamp::DayStamp lastWrite,
                   daystamp::DayStamp lastAccess, DirTimesWritten* written, const daystamp::DayStamp* unchangedSince,
                   const int64_t* localOffset, BeforeSetFn beforeSet, void* beforeSetArg) {
  const int64_t offset = localOffset ? *localOffset : timesource::LocalOffsetTicks();
  FILETIME c, a, w;
  // Not initialised here: TimeToWrite sets each to null or to its FILETIME before it is read. c, a
  // and w must therefore live until SetFileTime.
  const FILETIME *pc, *pa, *pw;
  if (!TimeToWrite(creation, offset, c, pc) || !TimeToWrite(lastWrite, offset, w, pw) ||
      !TimeToWrite(lastAccess, offset, a, pa))
    return false;
  const text::Text path(accessPath);
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE h = CreateFileW(wide::W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  win::FileHandle folder(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  FILETIME c0, a0, w0;
  if (!GetFileTime(h, &c0, &a0, &w0)) return false;
  constexpr double kMillisecond = 1.0 / 86400000.0;
  // The stamp must have been made with this same offset: one hour of difference is about 0.04
  // days, far over the 0.0000000116 allowed.
  if (unchangedSince && std::fabs(FileTimeToDayStampAt(Ticks(w0), offset) - *unchangedSince) > kMillisecond)
    return false;
  // A kept time is planned as its current value: with only lastWrite given, creationAfter equals
  // creationBefore.
  const DirTimesWritten planned{Ticks(c0), Ticks(w0), Ticks(pc ? *pc : c0), Ticks(pw ? *pw : w0)};
  if (beforeSet && !beforeSet(beforeSetArg, planned)) return false;
  // Times not asked for are passed as null, so the system keeps them exactly.
  const bool set = SetFileTime(h, pc, pa, pw);
  if (written && (set || beforeSet)) {
    // Starting from the old times means a failed read-back reports those.
    FILETIME c1 = c0, a1 = a0, w1 = w0;
    GetFileTime(h, &c1, &a1, &w1);
    *written = {Ticks(c0), Ticks(w0), Ticks(c1), Ticks(w1)};
  }
  return set;
}

bool SetDirTimes(text::TextView path, daystamp::DayStamp creation, daystamp::DayStamp lastWrite,
                 daystamp::DayStamp lastAccess) {
  return WriteDirTimes(ExactAccessPath(path), creation, lastWrite, lastAccess, nullptr);
}

}  // namespace freshness
