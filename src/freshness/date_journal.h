#pragma once
// The date journal: with DateJournal=1 every folder date the plugin writes
// is recorded in Kalimo-dates.log beside the settings file, with the
// folder's creation and last-write times before and after, so that a date
// moved by mistake can be put back (kalimo_host's restore-dates step).
//
// One line per write, fields separated by tabs:
//   written-at  folder  creation-before  last-write-before  creation-after  last-write-after
// Times are UTC file times written as 2024-05-06T13:45:00.1234567Z, which
// reads back to the exact 100 ns tick. The folder is UTF-8; "%" and control
// characters are written as %XX and unpaired surrogates as %uXXXX, so every
// path the system can name reads back unchanged. Lines beginning with "#"
// are comments.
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
};

inline constexpr char16_t kJournalFileName[] = u"Kalimo-dates.log";
inline constexpr std::string_view kJournalHeader =
    "# Kalimo folder date journal (UTC): written-at, folder, creation and last-write before, "
    "creation and last-write after\r\n";
// The journal is kept below this size: past it, its oldest half is dropped.
inline constexpr size_t kJournalMaxBytes = 1 << 20;

// A file time (100 ns ticks since 1601-01-01 UTC, not negative) as text and back.
std::string FormatFileTime(int64_t ticks);
std::optional<int64_t> ParseFileTime(std::string_view s);

// One line with its CR LF; empty when a time is negative (no such file time).
std::string FormatJournalLine(const JournalEntry& entry, int64_t writtenAt);
// Empty for a comment, a blank line or a line that is not a journal line.
std::optional<JournalEntry> ParseJournalLine(std::string_view line);
// Every journal line of a file's bytes, oldest first; others are skipped.
std::vector<JournalEntry> ParseJournal(std::string_view bytes);

// What stays of a journal grown past `maxBytes`: the header and the newest
// whole lines that fit in half of it.
std::string TrimJournal(std::string_view bytes, size_t maxBytes);

// Appends one entry (Windows: the file beside the settings), trimming the
// file when it grew past kJournalMaxBytes. Failures are silent: the journal
// never stands in the way of a walk.
void AppendDateJournal(text::TextView journalPath, const JournalEntry& entry);

}  // namespace freshness
