#include <windows.h>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/date_journal.h"

namespace freshness {
namespace {

bool WriteAll(HANDLE h, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

std::string ReadAll(HANDLE h) {
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

// Keeps the newest half through a new file that replaces the old one, so a
// crash in between leaves the whole journal, never a cut one.
void Trim(const text::Text& path) {
  std::string bytes;
  {
    HANDLE h = CreateFileW(wide::W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    win::FileHandle f(h);
    bytes = ReadAll(h);
  }
  const text::Text temporary = path + u".tmp";
  {
    HANDLE h = CreateFileW(wide::W(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    win::FileHandle f(h);
    if (!WriteAll(h, TrimJournal(bytes, kJournalMaxBytes)) || !FlushFileBuffers(h)) {
      f.reset();
      DeleteFileW(wide::W(temporary));
      return;
    }
  }
  if (!MoveFileExW(wide::W(temporary), wide::W(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    DeleteFileW(wide::W(temporary));
}

}  // namespace

void AppendDateJournal(text::TextView journalPath, const JournalEntry& entry) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::string line =
      FormatJournalLine(entry, calendar::FileTimeTicks(now));
  if (line.empty()) return;
  const text::Text path(journalPath);
  LARGE_INTEGER size{};
  {
    HANDLE h = CreateFileW(wide::W(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool fresh = GetLastError() != ERROR_ALREADY_EXISTS;
    if (h == INVALID_HANDLE_VALUE) return;
    win::FileHandle f(h);
    if (fresh && !WriteAll(h, kJournalHeader)) return;
    if (!WriteAll(h, line) || !GetFileSizeEx(h, &size)) return;
  }
  if (uint64_t(size.QuadPart) > kJournalMaxBytes) Trim(path);
}

}  // namespace freshness
