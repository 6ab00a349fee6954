// Fuzzes the date journal's reader: the journal is a text file a user may
// edit, and restore-dates writes folder times from what it reads.
//
// Invariants: every entry read back formats to a line that reads back to the
// same entry, and trimming keeps a journal within its bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
        again->lastWriteAfter != e.lastWriteAfter)
      Fail("an entry does not read back unchanged");
  }
  const size_t bound = size / 2 + 200;
  if (freshness::TrimJournal(bytes, bound).size() > bound / 2 + freshness::kJournalHeader.size())
    Fail("a trimmed journal exceeds its bound");
  return 0;
}
