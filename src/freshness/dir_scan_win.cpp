#include <windows.h>

#include <vector>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/file_attributes.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/locale_text.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/step_marks.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/date_journal.h"
#include "freshness/date_update.h"
#include "freshness/dir_cache.h"
#include "freshness/dir_scan.h"
#include "freshness/dir_times_win.h"
#include "freshness/drive_type.h"
#include "freshness/item_probes.h"
#include "freshness/scan_rules.h"

namespace freshness {
namespace {

using daystamp::DayStamp;
using text::Text;
using text::TextView;

int64_t Ticks(const FILETIME& ft) { return calendar::FileTimeTicks(ft); }

// What stays the same for every level of one walk.
struct Walk {
  const ScanContext& context;
  int creationMode;
  // Local time is the system's current offset applied to every timestamp,
  // so it is taken once for the whole walk.
  int64_t localOffset;

  bool Stopped() const { return context.stop && context.stop->load(std::memory_order_relaxed); }
  // One budget step, then the host's stop request.
  bool Step(int& budget) const { return TakeBudgetUnit(budget) && !Stopped(); }
  bool Excluded(TextView name) const {
    const ExcludeLists* x = context.excludes;
    return x && !x->ExcludeNames.empty() && IsExcludedName(*x, localetext::Lower(name));
  }
  bool ExcludedPath(TextView path) const {
    const ExcludeLists* x = context.excludes;
    return x && !x->ExcludePathParts.empty() && IsExcludedPath(*x, localetext::Lower(path));
  }
  // A listing time in its DOS form; 0 when it has none.
  DayStamp EntryTime(const FILETIME& lastWrite) const {
    return DosStampOfLocalTicks(Ticks(lastWrite) + localOffset).value_or(0);
  }
};

int64_t CurrentLocalOffset() {
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  if (!FileTimeToLocalFileTime(&utc, &local)) return 0;
  return Ticks(local) - Ticks(utc);
}

// A folder's own times as a listing or GetDirTimes gives them.
struct FolderTimes {
  DayStamp creation = 0, lastWrite = 0;
  uint32_t attributes = 0;
};

struct Subfolder {
  Text name;
  DayStamp time = 0;  // its own listing date, DOS form
  FILETIME creation, lastWrite;
  bool reparsePoint = false;
};

// Why the walk of a folder saw less than all of it.
struct Listing {
  bool aborted = false;     // budget or stop
  bool incomplete = false;  // the listing could not be opened or ended early
};

// Reads the folder's entries: files count at once, subfolders are kept for
// later. The basic information level and large fetches give the same names,
// attributes and times with less work.
Listing ListFolder(const Walk& walk, TextView access, int& budget, DayStamp& newest, std::vector<Subfolder>& subs) {
  Listing out;
  Text pattern = ChildHostPath(access, u"*");
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(wide::W(pattern), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    // A drive root without entries reports "not found"; anything else
    // (access denied, the folder gone) leaves its content unknown.
    out.incomplete = GetLastError() != ERROR_FILE_NOT_FOUND;
    return out;
  }
  win::FindHandle find(h);
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!walk.Step(budget)) {
        out.aborted = true;
        return out;
      }
      const DayStamp t = walk.EntryTime(fd.ftLastWriteTime);
      if (t > newest) newest = t;
      continue;
    }
    const wchar_t* n = fd.cFileName;
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    subs.push_back({wide::FromW(n), walk.EntryTime(fd.ftLastWriteTime), fd.ftCreationTime, fd.ftLastWriteTime,
                    (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (FindNextFileW(h, &fd));
  out.incomplete = GetLastError() != ERROR_NO_MORE_FILES;
  return out;
}

enum class WriteResult { kWritten, kFailed, kRefused };

// Writes through the gate, and records the write in the journal under the
// same lock, so an unload waits for both and nothing follows it. `seen` is
// the folder's last-write time the decision rests on: a folder changed or
// replaced since is not written (a failed write, walked again next time).
WriteResult WriteDates(const Walk& walk, TextView host, TextView access, DayStamp creation, DayStamp lastWrite,
                       DayStamp seen) {
  std::unique_lock<std::mutex> lock;
  if (DateWriteGate* gate = walk.context.writeGate) {
    lock = std::unique_lock<std::mutex>(gate->mutex);
    if (gate->closed) return WriteResult::kRefused;
  }
  DirTimesWritten times;
  if (!WriteDirTimes(access, creation, lastWrite, 0, &times, &seen)) return WriteResult::kFailed;
  if (!walk.context.journalPath.empty()) {
    JournalEntry e;
    e.folder = Text(host);
    e.creationBefore = times.creationBefore;
    e.lastWriteBefore = times.lastWriteBefore;
    e.creationAfter = times.creationAfter;
    e.lastWriteAfter = times.lastWriteAfter;
    AppendDateJournal(walk.context.journalPath, e);
  }
  return WriteResult::kWritten;
}

// One folder of the walk. `host` is the folder as the host names it (the
// cache's keys, the journal, exclusions, the search service), `access` the
// form that reaches exactly it. `listed` holds its own times from its
// parent's listing (the same values GetDirTimes reads, without another query
// per folder); null for the top folder. `cutShort` tells the level above that
// this folder or one below it was not seen whole, so that it too may move its
// date only later.
bool ScanFolder(const Walk& walk, TextView host, TextView access, const FolderTimes* listed, int depth, int& budget,
                DayStamp& date, int& status, bool nested, bool& cutShort) {
  cutShort = false;
  if (depth == 0 || budget == 0) {
    status = kScanSkipped;
    return true;
  }
  if (depth < 0) depth = 1;
  if (walk.ExcludedPath(paths::StripLongPathPrefix(host)) || (!nested && walk.Excluded(paths::LastComponent(host)))) {
    status = kScanSkipped;
    return true;
  }
  status = kScanNoChange;

  FolderTimes own;
  if (listed) {
    own = *listed;
  } else if (!GetDirTimes(access, own.creation, own.lastWrite, own.attributes)) {
    cutShort = true;
    return false;
  }
  DayStamp creation = own.creation;
  const DayStamp lastWrite = own.lastWrite;
  const uint32_t attributes = own.attributes;
  // A link is never walked or written: what it points to lies outside the
  // tree that was asked for, possibly on another volume or above it.
  if (attributes & attributes::kReparsePoint) {
    status = kScanSkipped;
    return true;
  }
  DayStamp noted = 0;
  ApplyCreationRule(creation, lastWrite, walk.creationMode, noted);

  DayStamp newest = 0;
  bool aborted = false, incomplete = false;
  DayStamp serviceDate = 0;
  const ScanContext& ctx = walk.context;
  stepmarks::Mark("walk: folder times");
  const bool asked = ctx.useEverything && !nested && ctx.folderAge &&
                     DriveTypeOfRoot(paths::StripLongPathPrefix(host).substr(0, 3)) == kDriveFixed &&
                     ctx.folderAge(host, true, serviceDate);
  stepmarks::Mark("walk: search-service ask");
  if (asked) {
    newest = serviceDate;
  } else {
    std::vector<Subfolder> subs;
    const Listing listing = ListFolder(walk, access, budget, newest, subs);
    aborted = listing.aborted;
    incomplete = listing.incomplete;
    stepmarks::Mark("walk: listing");
    if (ctx.afterListing) ctx.afterListing(ctx.afterListingArg, host);
    for (size_t i = 0; !aborted && i < subs.size(); ++i) {
      if (!walk.Step(budget)) {
        aborted = true;
        break;
      }
      const Subfolder& sub = subs[i];
      if (walk.Excluded(sub.name)) continue;
      DayStamp t = sub.time;
      if (depth > 1 && !sub.reparsePoint) {
        int ignored = 0;
        bool belowCut = false;
        const FolderTimes subTimes{FileTimeToDayStamp(Ticks(sub.creation)),
                                   FileTimeToDayStamp(Ticks(sub.lastWrite)), attributes::kDirectory};
        ScanFolder(walk, ChildHostPath(host, sub.name), ChildAccessPath(access, sub.name), &subTimes, depth - 1,
                   budget, t, ignored, true, belowCut);
        incomplete = incomplete || belowCut;
        if (!InDosRange(t)) t = 0;
      }
      if (t > newest) newest = t;
    }
  }

  DateInput in;
  in.creation = creation;
  in.lastWrite = lastWrite;
  in.newest = newest;
  in.aborted = aborted || incomplete;
  in.notedCreation = noted;
  in.creationMode = walk.creationMode;
  in.margin = ctx.margin;
  const DatePlan plan = DecideDate(in);
  status = plan.status;
  date = plan.reported;
  if (plan.write) {
    switch (WriteDates(walk, host, access, plan.writeCreation, plan.writeLastWrite, lastWrite)) {
      case WriteResult::kWritten:
        if (plan.writeLastWrite != 0) InvalidateCacheUp(ctx.cache, host);
        break;
      case WriteResult::kFailed:
        if (plan.failureIsReported) status = kScanWriteFailed;
        break;
      case WriteResult::kRefused:
        // Unloading: nothing was written, so nothing changed.
        status = kScanNoChange;
        date = lastWrite;
        break;
    }
  }
  cutShort = in.aborted;
  return true;
}

}  // namespace

bool ScanDirTree(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date, int& status,
                 bool nested, const ScanContext& context) {
  Walk walk{context, creationMode, CurrentLocalOffset()};
  bool cutShort = false;
  return ScanFolder(walk, path, ExactAccessPath(path), nullptr, depth, budget, date, status, nested, cutShort);
}

}  // namespace freshness
