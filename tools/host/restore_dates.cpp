/*
 * Undoes recorded changes of folder times. RestoreDates reads the whole journal, parses it and
 * passes the entries to Restore from last to first, collecting one outcome for each. Restore
 * checks and writes through a single handle, and writes only while the folder still carries the
 * recorded times.
 */
#include "restore_dates.h"

#include <windows.h>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/date_journal.h"
#include "freshness/scan_rules.h"

namespace hostsim {
namespace {

using calendar::ToFileTime;
int64_t Ticks(const FILETIME& ft) { return calendar::FileTimeTicks(ft); }

// A file that cannot be opened gives an empty string, hence no entries. Write sharing lets the
// journal be read while another program has it open for writing.
std::string ReadAll(const std::wstring& path) {
  win::FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  std::string out;
  if (!h) return out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

RestoredFolder::Outcome Restore(const freshness::JournalEntry& e) {
  // The same exact form the plugin wrote through; a link is not followed.
  const text::Text path = freshness::ExactAccessPath(e.folder);
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW does not open a folder.
  win::FileHandle folder(CreateFileW(wide::W(path), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return RestoredFolder::kFailed;
  FILETIME c, a, w;
  if (!GetFileTime(folder.get(), &c, &a, &w)) return RestoredFolder::kFailed;
  if (Ticks(c) != e.creationAfter || Ticks(w) != e.lastWriteAfter) return RestoredFolder::kChangedSince;
  const FILETIME c0 = ToFileTime(e.creationBefore), w0 = ToFileTime(e.lastWriteBefore);
  // The null leaves the last-access time alone.
  return SetFileTime(folder.get(), &c0, nullptr, &w0) ? RestoredFolder::kRestored : RestoredFolder::kFailed;
}

}  // namespace

std::vector<RestoredFolder> RestoreDates(const std::wstring& journalPath) {
  const std::vector<freshness::JournalEntry> entries = freshness::ParseJournal(ReadAll(journalPath));
  std::vector<RestoredFolder> out;
  // With entries 10 -> 20 and 20 -> 30, undoing the second first brings back the 20 that the first
  // expects.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    out.push_back({wide::ToW(it->folder), Restore(*it)});
  return out;
}

}  // namespace hostsim
