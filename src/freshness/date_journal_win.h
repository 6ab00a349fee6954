#pragma once
// The date journal's files: a writer that records a date before it is
// written, the lock that every process takes around the journal (two file
// manager windows share it), and reading both files. Windows only.
#include <windows.h>

#include <cstdint>
#include <string>

#include "KalimoProcs/handle_win.h"
#include "freshness/date_journal.h"

namespace freshness {

// Tries for the journal's lock this many times, 10 ms apart, before giving up.
inline constexpr int kJournalLockAttempts = 500;

// The journal's lock: a byte range far past the end of the current file,
// locked through `file`. The system drops it when the handle closes or the
// process ends, so a killed writer never leaves it held; two handles of one
// process exclude each other as two processes do.
struct JournalLock {
  HANDLE file;
  bool held = false;
  JournalLock(HANDLE file, int attempts);
  ~JournalLock();
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;
};

// One walk's (or one restore's) hold on the journal: the file is opened at
// the first line and kept open to the end, so that thousands of lines cost
// one open and one flush.
struct JournalWriter {
  text::Text path;  // the current file; empty: no journal
  JournalLimits limits;
  int lockAttempts = kJournalLockAttempts;
  win::FileHandle file;
  int64_t endOfOwnLine = -1;   // the file's size right after this writer's last line
  int64_t mergeFailedAt = -1;  // its size when merging into the older file last failed
  bool unflushed = false;
};

// Appends the entry as one line under the lock, on a line of its own (a
// line that a crash cut short stays apart), and merges the file into the
// older one once it has grown to `limits.rotateBytes`. True once the line's
// bytes are in the file, which a process killed afterwards does not undo.
// False when they could not be written (the file held by another program
// without sharing, a folder that refuses new files, a full disk, the lock
// not to be had): the date must then not be written either.
bool AppendJournal(JournalWriter& writer, const JournalEntry& entry);
// Flushes what the writer wrote to disk and closes the file.
void FinishJournal(JournalWriter& writer);

// Both files of the journal at `path`, older first, read under the lock.
// With `takeAway`, both are emptied while the lock is held (a reader that
// consumes the journal). `found`: either file exists; `error`: the system's
// error when one that exists could not be read.
struct JournalFiles {
  bool found = false;
  DWORD error = 0;
  std::string older, current;
};
JournalFiles ReadJournalFiles(text::TextView path, bool takeAway = false);

}  // namespace freshness
