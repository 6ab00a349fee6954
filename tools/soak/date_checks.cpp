/*
 * Counts journal lines into a running tally, which is added to and not cleared, and keeps the
 * first ten faults as text while the counters go on.
 */
#include "date_checks.h"

namespace soak {

namespace {

constexpr size_t kExamples = 10;

void Note(DateWrites& tally, const std::string& what, const freshness::JournalEntry& e) {
  if (tally.examples.size() < kExamples)
    tally.examples.push_back(what + ": " + text::ToUtf8(e.folder) + " last write " + std::to_string(e.lastWriteBefore) +
                             " -> " + std::to_string(e.lastWriteAfter));
}

bool Below(text::TextView path, text::TextView root) {
  // The length test comes first, so the index stays in range and the root itself is refused. The
  // backslash test keeps "tree2" from passing as a child of "tree".
  if (path.size() <= root.size() + 1 || path[root.size()] != u'\\') return false;
  return text::EqualsAsciiNoCase(path.substr(0, root.size()), root);
}

}  // namespace

void TallyDateWrites(const std::vector<freshness::JournalEntry>& lines, text::TextView treeRoot,
                     const std::vector<text::Text>& cutShort, DateWrites& tally) {
  for (const freshness::JournalEntry& e : lines) {
    ++tally.written;
    const bool earlier = e.lastWriteAfter < e.lastWriteBefore;
    if (earlier) ++tally.movedEarlier;
    if (!Below(e.folder, treeRoot)) {
      ++tally.outsideTree;
      Note(tally, "written outside the listed tree", e);
    }
    // Only earlier moves matter for cut-short folders; one line can still be noted twice, here and
    // as outside the tree.
    if (!earlier) continue;
    for (const auto& folder : cutShort) {
      if (text::EqualsAsciiNoCase(e.folder, folder)) {
        ++tally.earlierCutShort;
        Note(tally, "moved earlier by a walk cut short", e);
      }
    }
  }
}

}  // namespace soak
