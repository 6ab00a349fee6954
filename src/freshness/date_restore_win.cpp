#include <windows.h>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/date_restore_win.h"
#include "freshness/scan_rules.h"

namespace freshness {
namespace {

using calendar::ToFileTime;
int64_t Ticks(const FILETIME& ft) { return calendar::FileTimeTicks(ft); }

text::TextView WithoutTrailingSeparators(text::TextView p) {
  while (p.size() > 1 && (p.back() == u'\\' || p.back() == u'/')) p.remove_suffix(1);
  return p;
}

bool SameNames(text::TextView a, text::TextView b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(wide::W(a), int(a.size()), wide::W(b), int(b.size()), TRUE) == CSTR_EQUAL;
}

// One folder on the disk; `journal` receives the mark of a restore.
void RestoreFolder(FolderRestore& r, bool dryRun, JournalWriter& journal) {
  const JournalEntry& e = r.entry;
  // The same exact form the plugin wrote through; a link is not followed.
  const text::Text path = ExactAccessPath(e.folder);
  const DWORD access = FILE_READ_ATTRIBUTES | (dryRun ? 0 : FILE_WRITE_ATTRIBUTES);
  HANDLE h = CreateFileW(wide::W(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    r.error = GetLastError();
    const bool gone = r.error == ERROR_FILE_NOT_FOUND || r.error == ERROR_PATH_NOT_FOUND;
    r.outcome = gone ? RestoreOutcome::kGone : RestoreOutcome::kCannotWrite;
    if (gone) r.error = 0;
    return;
  }
  win::FileHandle folder(h);
  BY_HANDLE_FILE_INFORMATION info{};
  FILETIME c, a, w;
  if (!GetFileInformationByHandle(h, &info) || !GetFileTime(h, &c, &a, &w)) {
    r.error = GetLastError();
    r.outcome = RestoreOutcome::kCannotWrite;
    return;
  }
  // A file or a link in the folder's place is not the folder that was written.
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    r.outcome = RestoreOutcome::kGone;
    return;
  }
  if (!StillAsWritten(e, Ticks(c), Ticks(w))) {
    r.outcome = RestoreOutcome::kChangedSince;
    return;
  }
  if (dryRun) {
    r.outcome = RestoreOutcome::kWouldRestore;
    return;
  }
  const FILETIME c0 = ToFileTime(e.creationBefore), w0 = ToFileTime(e.lastWriteBefore);
  if (!SetFileTime(h, WroteCreation(e) ? &c0 : nullptr, nullptr, &w0)) {
    r.error = GetLastError();
    r.outcome = RestoreOutcome::kCannotWrite;
    return;
  }
  r.outcome = RestoreOutcome::kRestored;
  // The mark follows the write: killed in between, the folder has its old
  // dates back and a second run finds it changed since, never restored when
  // it was not.
  FILETIME c1 = c0, a1 = a, w1 = w0;
  GetFileTime(h, &c1, &a1, &w1);
  JournalEntry mark;
  mark.folder = e.folder;
  mark.creationBefore = Ticks(c);
  mark.lastWriteBefore = Ticks(w);
  mark.creationAfter = Ticks(c1);
  mark.lastWriteAfter = Ticks(w1);
  mark.restored = true;
  r.marked = AppendJournal(journal, mark);
}

}  // namespace

bool IsUnder(text::TextView folder, text::TextView under) {
  const text::Text f = paths::StripLongPathPrefix(folder);
  const text::Text u = paths::StripLongPathPrefix(under);
  const text::TextView fv = WithoutTrailingSeparators(f), uv = WithoutTrailingSeparators(u);
  if (uv.empty()) return true;
  if (fv.size() < uv.size() || !SameNames(fv.substr(0, uv.size()), uv)) return false;
  // "C:\" covers everything on C:; "C:\a" covers "C:\a\b" but not "C:\ab".
  return fv.size() == uv.size() || uv.back() == u'\\' || fv[uv.size()] == u'\\';
}

RestoreRun RestoreDates(const RestoreOptions& options) {
  RestoreRun run;
  const JournalFiles files = ReadJournalFiles(options.journal);
  run.journalFound = files.found;
  run.journalError = files.error;
  if (!files.found || files.error != 0) return run;
  std::vector<JournalEntry> lines = ParseJournal(files.older);
  std::vector<JournalEntry> newer = ParseJournal(files.current);
  lines.insert(lines.end(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
  std::vector<JournalEntry> folders = MergeJournal(lines);

  JournalWriter journal;
  journal.path = options.journal;
  // Newest first: of two spellings of one folder, the later writes are undone first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!options.under.empty() && !IsUnder(it->folder, options.under)) continue;
    FolderRestore r;
    r.entry = std::move(*it);
    if (const std::optional<RestoreOutcome> settled = OutcomeFromJournal(r.entry)) {
      r.outcome = *settled;
    } else {
      RestoreFolder(r, options.dryRun, journal);
    }
    run.folders.push_back(std::move(r));
  }
  FinishJournal(journal);
  return run;
}

}  // namespace freshness
