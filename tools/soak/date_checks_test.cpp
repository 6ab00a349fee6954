/*
 * Feeds TallyDateWrites one journal line at a time and checks all its counters, with paths chosen
 * at the edges of what lies below the listed tree.
 */
#include "date_checks.h"

#include <gtest/gtest.h>

#include "freshness/date_journal.h"

namespace soak {
namespace {

// File times count steps of 100 nanoseconds, so an hour is 3600 times 10,000,000.
constexpr int64_t kHour = 36000000000LL;
constexpr int64_t kBase = 133000000000000000LL;

freshness::JournalEntry Line(const char16_t* folder, int64_t before, int64_t after) {
  // Creation and last-write times move together here, though the tally compares only the
  // last-write ones.
  freshness::JournalEntry e;
  e.folder = folder;
  e.creationBefore = e.lastWriteBefore = before;
  e.creationAfter = e.lastWriteAfter = after;
  return e;
}

TEST(DateChecks, WritesBelowTheTreeAndNeverEarlierWhereEveryWalkIsCutShort) {
  const std::vector<text::Text> cutShort{u"C:\\soak\\tree\\budget\\b0"};
  struct Case {
    const char* name;
    const char16_t* folder;
    int64_t after;  // hours from the date before
    size_t outside, earlierCutShort;
  } cases[] = {
      {"a folder of the tree, later", u"C:\\soak\\tree\\busy\\d0", 1, 0, 0},
      {"a folder of the tree, earlier", u"C:\\soak\\tree\\busy\\d0", -1, 0, 0},
      {"deep below, letters in another case", u"c:\\SOAK\\tree\\busy\\d0\\s1\\s2", 1, 0, 0},
      {"the listed folder itself", u"C:\\soak\\tree", 1, 1, 0},
      {"a sibling whose name begins the same", u"C:\\soak\\tree2\\x", 1, 1, 0},
      {"outside altogether", u"C:\\soak\\outside\\o1", -1, 1, 0},
      {"a cut-short folder moved later", u"C:\\soak\\tree\\budget\\b0", 1, 0, 0},
      {"a cut-short folder moved earlier", u"C:\\soak\\tree\\budget\\b0", -1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tally for each case, because the counts add up over calls and the checks expect
    // exactly one line.
    DateWrites tally;
    TallyDateWrites({Line(c.folder, kBase, kBase + c.after * kHour)}, u"C:\\soak\\tree", cutShort, tally);
    EXPECT_EQ(tally.written, 1u);
    EXPECT_EQ(tally.movedEarlier, c.after < 0 ? 1u : 0u);
    EXPECT_EQ(tally.outsideTree, c.outside);
    EXPECT_EQ(tally.earlierCutShort, c.earlierCutShort);
    // Each fault leaves one example. With a single line there are at most two, well below the
    // limit at which examples stop being kept.
    EXPECT_EQ(tally.examples.size(), c.outside + c.earlierCutShort);
  }
}

}  // namespace
}  // namespace soak
