#include <windows.h>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/date_journal_win.h"

namespace freshness {
namespace {

// Where the lock lies: no journal ever reaches it, so it never stands in
// the way of reading or writing the lines themselves.
constexpr DWORD kLockOffsetHigh = 0x40000000;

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

// Reads from the start whatever the handle's position.
std::string ReadFromStart(HANDLE h) {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return {};
  return ReadAll(h);
}

bool ReadFileAt(const text::Text& path, std::string& out, DWORD& error) {
  HANDLE h = CreateFileW(wide::W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) error = e;
    return false;
  }
  win::FileHandle f(h);
  out = ReadAll(h);
  return true;
}

bool Truncate(HANDLE h) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

// Replaces the older file through a new one, so that a crash in between
// leaves the old one whole.
bool ReplaceFile(const text::Text& path, std::string_view bytes) {
  const text::Text temporary = path + u".tmp";
  {
    HANDLE h = CreateFileW(wide::W(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    win::FileHandle f(h);
    if (!WriteAll(h, bytes) || !FlushFileBuffers(h)) {
      f.reset();
      DeleteFileW(wide::W(temporary));
      return false;
    }
  }
  if (MoveFileExW(wide::W(temporary), wide::W(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(wide::W(temporary));
  return false;
}

// Under the lock: the current file's lines go into the older file, then the
// current file starts empty. Killed between the two steps, the lines are in
// both files, which readers merge as one.
bool MergeIntoOlder(JournalWriter& w) {
  const std::string current = ReadFromStart(w.file.get());
  const text::Text olderPath = OlderJournalPath(w.path);
  std::string older;
  DWORD error = 0;
  if (!ReadFileAt(olderPath, older, error) && error != 0) return false;
  if (!ReplaceFile(olderPath, CompactJournal(older, current, w.limits))) return false;
  return Truncate(w.file.get());
}

bool OpenCurrent(JournalWriter& w) {
  if (w.file) return true;
  // No FILE_SHARE_DELETE: the journal is not taken away while a walk writes it.
  HANDLE h = CreateFileW(wide::W(w.path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  w.file.reset(h);
  w.endOfOwnLine = -1;
  return true;
}

}  // namespace

JournalLock::JournalLock(HANDLE f, int attempts) : file(f) {
  for (int i = 0; i < attempts; ++i) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      held = true;
      return;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return;
    if (i + 1 < attempts) Sleep(10);
  }
}

JournalLock::~JournalLock() {
  if (!held) return;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(file, 0, 1, 0, &at);
}

bool AppendJournal(JournalWriter& w, const JournalEntry& entry) {
  if (w.path.empty()) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::string line = FormatJournalLine(entry, calendar::FileTimeTicks(now));
  if (line.empty() || !OpenCurrent(w)) return false;
  const HANDLE h = w.file.get();
  JournalLock lock(h, w.lockAttempts);
  if (!lock.held) return false;

  LARGE_INTEGER size{};
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &size, FILE_END)) return false;
  std::string bytes;
  if (size.QuadPart == 0) {
    bytes = kJournalHeader;
  } else if (size.QuadPart != w.endOfOwnLine) {
    // Someone else wrote last: their last line may have been cut short.
    OVERLAPPED at{};
    at.Offset = DWORD(size.QuadPart - 1);
    at.OffsetHigh = DWORD((size.QuadPart - 1) >> 32);
    char last = 0;
    DWORD n = 0;
    if (!ReadFile(h, &last, 1, &n, &at) || n != 1) return false;
    if (last != '\n') bytes = "\r\n";
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END)) return false;
  }
  bytes += line;
  w.unflushed = true;
  if (!WriteAll(h, bytes)) {
    w.endOfOwnLine = -1;
    return false;
  }
  w.endOfOwnLine = size.QuadPart + int64_t(bytes.size());

  // A merge that failed is tried again only after the file grew by a
  // quarter more, not at every line.
  const int64_t rotateAt = int64_t(w.limits.rotateBytes);
  const bool due = w.endOfOwnLine >= rotateAt &&
                   (w.mergeFailedAt < 0 || w.endOfOwnLine >= w.mergeFailedAt + rotateAt / 4 + 1);
  if (due) {
    if (MergeIntoOlder(w)) {
      w.endOfOwnLine = 0;
      w.mergeFailedAt = -1;
    } else {
      w.endOfOwnLine = -1;
      w.mergeFailedAt = size.QuadPart + int64_t(bytes.size());
    }
  }
  return true;
}

void FinishJournal(JournalWriter& w) {
  if (w.file && w.unflushed) FlushFileBuffers(w.file.get());
  w.unflushed = false;
  w.file.reset();
}

JournalFiles ReadJournalFiles(text::TextView path, bool takeAway) {
  JournalFiles out;
  const text::Text currentPath(path);
  const text::Text olderPath = OlderJournalPath(path);
  HANDLE h = CreateFileW(wide::W(currentPath), GENERIC_READ | (takeAway ? GENERIC_WRITE : 0),
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
      out.found = true;
      out.error = e;
      return out;
    }
    // No current file: no writer merges into the older one meanwhile.
    out.found = ReadFileAt(olderPath, out.older, out.error) || out.error != 0;
    if (takeAway && out.found && out.error == 0) DeleteFileW(wide::W(olderPath));
    return out;
  }
  win::FileHandle current(h);
  out.found = true;
  JournalLock lock(h, kJournalLockAttempts);
  if (!lock.held) {
    out.error = ERROR_LOCK_VIOLATION;
    return out;
  }
  if (!ReadFileAt(olderPath, out.older, out.error) && out.error != 0) return out;
  out.current = ReadFromStart(h);
  if (takeAway) {
    DeleteFileW(wide::W(olderPath));
    Truncate(h);
  }
  return out;
}

}  // namespace freshness
