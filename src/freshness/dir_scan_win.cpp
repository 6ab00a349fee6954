#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/file_attributes.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/locale_text.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/step_marks.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/date_journal_win.h"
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
  // Local time is the system's current offset applied to every timestamp:
  // taken once, so that every date the walk reads and writes agrees even
  // when the offset changes meanwhile (a daylight-saving switch).
  int64_t localOffset;
  // The latest content date that counts: now plus the margin, taken once.
  DayStamp latestCounted;
  // The walk's lines go through one writer, flushed once at its end.
  JournalWriter* journal = nullptr;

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
  // Whether a content date counts: one no file system can hold, or one in
  // the future, would carry a folder and every parent with it.
  bool Counts(DayStamp t) const { return t != 0 && InDosRange(t) && t <= latestCounted; }
  // A listing time in its DOS form; 0 when it has none or does not count.
  DayStamp EntryTime(const FILETIME& lastWrite) const {
    const DayStamp t = DosStampOfLocalTicks(Ticks(lastWrite) + localOffset).value_or(0);
    return Counts(t) ? t : 0;
  }
  DayStamp Stamp(const FILETIME& ft) const { return FileTimeToDayStampAt(Ticks(ft), localOffset); }
};

// A folder's own times as a listing or GetDirTimes gives them.
struct FolderTimes {
  DayStamp creation = 0, lastWrite = 0;
  uint32_t attributes = 0;
};

bool ReadFolderTimes(const Walk& walk, TextView access, FolderTimes& out) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const Text p(access);
  if (!GetFileAttributesExW(wide::W(p), GetFileExInfoStandard, &data)) return false;
  out = {walk.Stamp(data.ftCreationTime), walk.Stamp(data.ftLastWriteTime), data.dwFileAttributes};
  return true;
}

// The spelling ExcludeDirs is matched against: normalised, and with short
// (8.3) names expanded, which only a name with a "~" can hold.
Text ExclusionForm(TextView path) {
  Text form = NormalisedFolderPath(path);
  if (form.find(u'~') == Text::npos) return form;
  // The plain form: the long-path one is not expanded everywhere, and this
  // spelling serves matching only.
  const Text exact = paths::LongPath(form);
  std::wstring buffer(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD n = GetLongPathNameW(wide::W(exact), buffer.data(), DWORD(buffer.size()));
    if (n == 0) return form;
    if (n < buffer.size()) return NormalisedFolderPath(wide::FromW(buffer.data(), n));
    buffer.assign(n + 1, L'\0');
  }
  return form;
}

struct Subfolder {
  Text name;
  DayStamp time = 0;  // its own listing date, DOS form; 0 when it does not count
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
Listing ListFolder(const Walk& walk, TextView host, TextView access, int& budget, DayStamp& newest,
                   std::vector<Subfolder>& subs) {
  Listing out;
  const ScanContext& ctx = walk.context;
  const ListingFault fault = ctx.listingFault ? ctx.listingFault(ctx.hookArg, host) : ListingFault::kNone;
  Text pattern = ChildHostPath(access, u"*");
  WIN32_FIND_DATAW fd;
  HANDLE h = fault == ListingFault::kRefused
                 ? (SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE)
                 : FindFirstFileExW(wide::W(pattern), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    // A drive root without entries reports "not found"; anything else
    // (access denied, the folder gone) leaves its content unknown.
    out.incomplete = GetLastError() != ERROR_FILE_NOT_FOUND;
    return out;
  }
  win::FindHandle find(h);
  do {
    const wchar_t* n = fd.cFileName;
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!walk.Step(budget)) {
        out.aborted = true;
        return out;
      }
      const DayStamp t = walk.EntryTime(fd.ftLastWriteTime);
      if (t > newest) newest = t;
    } else if (!(n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)))) {
      subs.push_back({wide::FromW(n), walk.EntryTime(fd.ftLastWriteTime), fd.ftCreationTime, fd.ftLastWriteTime,
                      (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } else {
      continue;
    }
    if (fault == ListingFault::kEndsEarly) {
      SetLastError(ERROR_NETNAME_DELETED);
      break;
    }
  } while (FindNextFileW(h, &fd));
  out.incomplete = GetLastError() != ERROR_NO_MORE_FILES;
  return out;
}

enum class WriteResult { kWritten, kFailed, kRefused };

// What a date write hands the journal between opening the folder and
// setting its times.
struct WriteAhead {
  const Walk& walk;
  TextView host;
  bool recorded = false;
  DirTimesWritten planned;
};

bool RecordAhead(void* arg, const DirTimesWritten& planned) {
  auto* ahead = static_cast<WriteAhead*>(arg);
  const ScanContext& ctx = ahead->walk.context;
  if (JournalWriter* journal = ahead->walk.journal) {
    JournalEntry e;
    e.folder = Text(ahead->host);
    e.creationBefore = planned.creationBefore;
    e.lastWriteBefore = planned.lastWriteBefore;
    e.creationAfter = planned.creationAfter;
    e.lastWriteAfter = planned.lastWriteAfter;
    if (!AppendJournal(*journal, e)) return false;
    ahead->recorded = true;
    ahead->planned = planned;
  }
  if (ctx.beforeDateWrite) ctx.beforeDateWrite(ctx.beforeDateWriteArg, ahead->host);
  return true;
}

// Writes through the gate, so an unload waits for a write under way and
// none follows it. With the journal on, the folder's line is in the journal
// before its date is set, and a date whose line cannot be written is not
// written (a failed write). `seen` is the folder's last-write time the
// decision rests on: a folder changed or replaced since is not written (a
// failed write, walked again next time).
WriteResult WriteDates(const Walk& walk, TextView host, TextView access, DayStamp creation, DayStamp lastWrite,
                       DayStamp seen) {
  std::unique_lock<std::mutex> lock;
  if (DateWriteGate* gate = walk.context.writeGate) {
    lock = std::unique_lock<std::mutex>(gate->mutex);
    if (gate->closed || gate->closing) return WriteResult::kRefused;
  }
  WriteAhead ahead{walk, host, false, {}};
  DirTimesWritten times;
  const bool written = WriteDirTimes(access, creation, lastWrite, 0, &times, &seen, &walk.localOffset, &RecordAhead, &ahead);
  if (ahead.recorded) {
    // The folder does not hold what the line says it will (the write
    // failed, or its file system keeps coarser times): one more line takes
    // it from there to what it holds.
    const DirTimesWritten& p = ahead.planned;
    const bool creationDiffers = p.creationAfter != p.creationBefore && times.creationAfter != p.creationAfter;
    if (times.lastWriteAfter != p.lastWriteAfter || creationDiffers) {
      JournalEntry e;
      e.folder = Text(host);
      e.creationBefore = p.creationAfter;
      e.lastWriteBefore = p.lastWriteAfter;
      e.creationAfter = creationDiffers ? times.creationAfter : p.creationAfter;
      e.lastWriteAfter = times.lastWriteAfter;
      AppendJournal(*walk.journal, e);
    }
  }
  return written ? WriteResult::kWritten : WriteResult::kFailed;
}

// Whether the folder may be written on the drive where it really is: the
// permissions are judged by the final path of the folder at the moment of
// the write, not by the letter its path starts with.
bool DriveAllowsWrite(const Walk& walk, TextView access) {
  const DrivePermissions& drives = walk.context.drives;
  return drives.AllowsAll() || drives.Allows(DriveTypeWhereFolderIs(access));
}

// Whether the folder is no longer as the walk read it: gone, or its
// last-write time moved (entries added or removed, a namesake in its place).
bool ChangedSince(const Walk& walk, TextView access, DayStamp seen) {
  FolderTimes now;
  if (!ReadFolderTimes(walk, access, now)) return true;
  return std::llabs(std::llround((now.lastWrite - seen) * 86400000.0)) > 0;
}

bool ScanFolder(const Walk& walk, TextView host, TextView access, TextView match, const FolderTimes* listed,
                int depth, int& budget, DayStamp& date, int& status, bool nested, bool& cutShort);

// The entries of one folder and, within the depth, the folders below it:
// the newest date that counts, and whether anything was left unseen.
void WalkEntries(const Walk& walk, TextView host, TextView access, TextView match, int depth, int& budget,
                 DayStamp& newest, bool& aborted, bool& incomplete) {
  std::vector<Subfolder> subs;
  const Listing listing = ListFolder(walk, host, access, budget, newest, subs);
  aborted = aborted || listing.aborted;
  incomplete = incomplete || listing.incomplete;
  const ScanContext& ctx = walk.context;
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
      const FolderTimes subTimes{walk.Stamp(sub.creation), walk.Stamp(sub.lastWrite), attributes::kDirectory};
      ScanFolder(walk, ChildHostPath(host, sub.name), ChildAccessPath(access, sub.name),
                 ChildHostPath(match, sub.name), &subTimes, depth - 1, budget, t, ignored, true, belowCut);
      incomplete = incomplete || belowCut;
      if (!walk.Counts(t)) t = 0;
    }
    if (t > newest) newest = t;
  }
}

// One folder of the walk. `host` is the folder as the host names it (the
// cache's keys, the journal, the search service), `access` the form that
// reaches exactly it, `match` the form ExcludeDirs is matched against.
// `listed` holds its own times from its parent's listing (the same values
// GetDirTimes reads, without another query per folder); null for the top
// folder. `cutShort` tells the level above that this folder or one below it
// was not seen whole, so that it too may move its date only later.
bool ScanFolder(const Walk& walk, TextView host, TextView access, TextView match, const FolderTimes* listed,
                int depth, int& budget, DayStamp& date, int& status, bool nested, bool& cutShort) {
  cutShort = false;
  if (depth == 0 || budget == 0) {
    status = kScanSkipped;
    return true;
  }
  if (depth < 0) depth = 1;
  if (walk.ExcludedPath(match) || (!nested && walk.Excluded(paths::LastComponent(match)))) {
    status = kScanSkipped;
    return true;
  }
  status = kScanNoChange;

  FolderTimes own;
  if (listed) {
    own = *listed;
  } else if (!ReadFolderTimes(walk, access, own)) {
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

  DateInput in;
  in.creation = creation;
  in.lastWrite = lastWrite;
  in.notedCreation = noted;
  in.creationMode = walk.creationMode;
  in.margin = walk.context.margin;

  DayStamp newest = 0;
  bool aborted = false, incomplete = false;
  DayStamp serviceDate = 0;
  const ScanContext& ctx = walk.context;
  stepmarks::Mark("walk: folder times");
  FolderAgeAnswer answer = FolderAgeAnswer::kNoService;
  if (ctx.useEverything && !nested && ctx.folderAge &&
      DriveTypeOfRoot(paths::StripLongPathPrefix(host).substr(0, 3)) == kDriveFixed)
    answer = ctx.folderAge(host, true, serviceDate);
  if (answer == FolderAgeAnswer::kAnswered && !walk.Counts(serviceDate)) answer = FolderAgeAnswer::kNoUsableAnswer;
  stepmarks::Mark("walk: search-service ask");
  if (answer == FolderAgeAnswer::kAnswered) {
    newest = serviceDate;
    // An answer the client kept, or an index that lags or leaves files out,
    // can be older than what the folder holds now: before it moves the date
    // earlier, the folder's own entries are read, and the newer one counts.
    // Moving later needs no listing.
    in.newest = newest;
    if (DecideDate(in).status == kScanMovedEarlier)
      WalkEntries(walk, host, access, match, 1, budget, newest, aborted, incomplete);
  } else {
    WalkEntries(walk, host, access, match, depth, budget, newest, aborted, incomplete);
    stepmarks::Mark("walk: listing");
    // The listing stands in for a service that saw the whole tree; it saw
    // less, so it may move the date later only.
    if (answer == FolderAgeAnswer::kNoUsableAnswer) incomplete = true;
  }

  in.newest = newest;
  in.aborted = aborted || incomplete;
  const DatePlan plan = DecideDate(in);
  cutShort = in.aborted;
  if (!plan.write) {
    status = plan.status;
    date = plan.reported;
    return true;
  }
  if (!DriveAllowsWrite(walk, access)) {
    // The folder lies on a drive kind the settings refuse: nothing is
    // written, and the folders above do not move earlier on its account.
    if (plan.writeLastWrite == 0) {
      status = plan.status;
      date = plan.reported;
    } else {
      status = kScanSkipped;
      cutShort = true;
    }
    return true;
  }
  if (ctx.handedToWriter) ctx.handedToWriter(ctx.hookArg, host, plan.writeCreation, plan.writeLastWrite);
  status = plan.status;
  date = plan.reported;
  switch (WriteDates(walk, host, access, plan.writeCreation, plan.writeLastWrite, lastWrite)) {
    case WriteResult::kWritten:
      if (plan.writeLastWrite != 0) InvalidateCacheUp(ctx.cache, host);
      break;
    case WriteResult::kFailed:
      if (!plan.failureIsReported) break;
      if (ChangedSince(walk, access, lastWrite)) {
        // Not held open: the folder changed after it was read, so the date
        // worked out belongs to what the walk saw. Nothing was written.
        status = kScanChangedMeanwhile;
        date = lastWrite;
        cutShort = true;
      } else {
        status = kScanWriteFailed;
      }
      break;
    case WriteResult::kRefused:
      // Unloading: nothing was written, so nothing changed.
      status = kScanNoChange;
      date = lastWrite;
      break;
  }
  return true;
}

}  // namespace

bool ScanDirTree(text::TextView path, int depth, int& budget, int creationMode, daystamp::DayStamp& date, int& status,
                 bool nested, const ScanContext& context) {
  const DayStamp margin = context.margin > 0 ? context.margin : 0;
  Walk walk{context, creationMode, timesource::LocalOffsetTicks(), timesource::Now() + margin};
  JournalWriter journal;
  journal.path = context.journalPath;
  journal.limits = context.journalLimits;
  if (!journal.path.empty()) walk.journal = &journal;
  bool cutShort = false;
  const Text match = ExclusionForm(path);
  FolderTimes probed;
  if (context.probed)
    probed = {walk.Stamp(calendar::ToFileTime(context.probed->creation)),
              walk.Stamp(calendar::ToFileTime(context.probed->lastWrite)), context.probed->attributes};
  const bool ok = ScanFolder(walk, path, ExactAccessPath(path), match, context.probed ? &probed : nullptr, depth,
                             budget, date, status, nested, cutShort);
  FinishJournal(journal);
  return ok;
}

}  // namespace freshness
