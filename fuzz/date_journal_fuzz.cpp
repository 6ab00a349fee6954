// Fuzzes the date journal's reader: the journal is a text file a user may
// edit, and kalimo-restore writes folder times from what it reads.
//
// Invariants: every entry read back formats to a line that reads back to the
// same entry; merging gives one entry per folder; a merge into the older
// file keeps it within its bounds and reads back to the same entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "freshness/date_journal.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const freshness::JournalEntry& e : freshness::ParseJournal(bytes)) {
    const std::string line = freshness::FormatJournalLine(e, 0);
    if (line.empty()) Fail("an entry read back cannot be written");
    const auto again = freshness::ParseJournalLine(line);
    if (!again || again->folder != e.folder || again->creationBefore != e.creationBefore ||
        again->lastWriteBefore != e.lastWriteBefore || again->creationAfter != e.creationAfter ||
        again->lastWriteAfter != e.lastWriteAfter || again->restored != e.restored)
      Fail("an entry does not read back unchanged");
  }
  const std::vector<freshness::JournalEntry> merged = freshness::MergeJournal(freshness::ParseJournal(bytes));
  std::set<text::Text> folders;
  for (const auto& e : merged)
    if (!folders.insert(e.folder).second) Fail("a folder merged into two entries");

  // Half of the input as the older file, half as the current one.
  freshness::JournalLimits limits;
  limits.otherFolders = size % 7;
  limits.olderMaxBytes = size / 2 + freshness::kJournalHeader.size();
  const std::string older = freshness::CompactJournal(bytes.substr(0, size / 2), bytes.substr(size / 2), limits);
  if (older.size() > limits.olderMaxBytes) Fail("the older file exceeds its bound");
  const std::vector<freshness::JournalEntry> kept = freshness::ParseJournal(older);
  if (kept.size() > limits.otherFolders + 1) Fail("the older file keeps too many folders");
  if (freshness::MergeJournal(kept).size() != kept.size()) Fail("the older file holds a folder twice");
  return 0;
}
