#pragma once
// Folder dates the plugin wrote, as its date journal records them, held to
// the two rules a soak can check from outside: only folders below the tree
// the host lists are written, and a folder that no walk can see whole (it
// holds more entries than any walk may count) never has its date moved
// earlier. Platform-free.
#include <string>
#include <string_view>
#include <vector>

#include "KalimoProcs/text.h"
#include "freshness/date_journal.h"

namespace soak {

struct DateWrites {
  size_t written = 0;            // journal lines read
  size_t movedEarlier = 0;       // of those, last-write dates moved earlier
  size_t outsideTree = 0;        // folders not below the listed tree
  size_t earlierCutShort = 0;    // earlier moves of folders no walk sees whole
  std::vector<std::string> examples;  // the first few faults, for the report
};

// Adds the journal's lines. `treeRoot` is the folder whose descendants the
// host lists; `cutShort` the folders whose every walk is cut short.
void TallyDateWrites(const std::vector<freshness::JournalEntry>& lines, text::TextView treeRoot,
                     const std::vector<text::Text>& cutShort, DateWrites& tally);

}  // namespace soak
