#pragma once
// The date journal: unless DateJournal=0, every folder date the plugin writes
// is recorded in Kalimo-dates.log beside the settings file before it is
// written, with the folder's creation and last-write times before and after,
// so that a date moved by mistake can be put back (kalimo-restore.exe).
//
// One line per write, fields separated by tabs:
//   written-at  folder  creation-before  last-write-before  creation-after  last-write-after  [restored]
// Times are UTC file times written as 2024-05-06T13:45:00.1234567Z, which
// reads back to the exact 100 ns tick. The folder is UTF-8; "%" and control
// characters are written as %XX and unpaired surrogates as %uXXXX, so every
// path the system can name reads back unchanged. Lines beginning with "#"
// are comments. The seventh field, "restored", marks a line of the restore
// tool: the times it put back. Journals without it read as before.
//
// Two files: the current one takes new lines; once it reaches
// JournalLimits::rotateBytes its lines are merged into the older file
// (Kalimo-dates.old.log), one line per folder, and it starts empty again.
// Readers read the older file first, then the current one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KalimoProcs/text.h"

namespace freshness {

struct JournalEntry {
  text::Text folder;  // as the host named it
  int64_t creationBefore = 0, lastWriteBefore = 0;
  int64_t creationAfter = 0, lastWriteAfter = 0;
  bool restored = false;  // written by the restore tool
  int64_t writtenAt = 0;  // filled by the reader
};

inline constexpr char16_t kJournalFileName[] = u"Kalimo-dates.log";
inline constexpr std::string_view kJournalHeader =
    "# Kalimo folder date journal (UTC): written-at, folder, creation and last-write before, "
    "creation and last-write after\r\n";

struct JournalLimits {
  // The current file is merged into the older one once it is this long.
  size_t rotateBytes = size_t(4) << 20;
  // The older file keeps a folder's entry until more than this many other
  // folders were written after it: it holds the newest otherFolders + 1.
  size_t otherFolders = 50000;
  // ... and stays within this many bytes, should its folders' paths be long
  // (50,000 lines of paths up to about 500 bytes fit).
  size_t olderMaxBytes = size_t(32) << 20;
};

// The older file beside a journal: "x.log" gives "x.old.log", any other name
// gets ".old" added.
text::Text OlderJournalPath(text::TextView journalPath);

// A file time (100 ns ticks since 1601-01-01 UTC, not negative) as text and back.
std::string FormatFileTime(int64_t ticks);
std::optional<int64_t> ParseFileTime(std::string_view s);

// One line with its CR LF; empty when a time is negative (no such file time).
std::string FormatJournalLine(const JournalEntry& entry, int64_t writtenAt);
// Empty for a comment, a blank line or a line that is not a journal line.
std::optional<JournalEntry> ParseJournalLine(std::string_view line);
// Every journal line of a file's bytes, oldest first; others are skipped.
std::vector<JournalEntry> ParseJournal(std::string_view bytes);

// Whether the entry changed the folder's creation time. A line that leaves
// it alone is written with the same time before and after.
inline bool WroteCreation(const JournalEntry& e) { return e.creationBefore != e.creationAfter; }

// One entry per folder out of its lines, oldest first: what the folder was
// before its last unbroken run of writes and what it is after it. A line
// continues the run when it starts from the last-write time the run ended
// with; a line that starts elsewhere (the folder changed between, outside
// the journal) begins a new run, since the folder's earlier times were no
// longer the ones to put back. `restored` and `writtenAt` come from the
// run's last line; a run that never changed the creation time keeps it the
// same before and after. A line repeated exactly (a merge cut short and done
// again) counts once. Folders are told apart by their exact text.
std::vector<JournalEntry> MergeJournal(const std::vector<JournalEntry>& lines);

// The older file once the current one is merged into it: the header and one
// line per folder, oldest first, within `limits`.
std::string CompactJournal(std::string_view older, std::string_view current, const JournalLimits& limits);

}  // namespace freshness
