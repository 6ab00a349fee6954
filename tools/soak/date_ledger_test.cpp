/*
 * Holds the date ledger to hand-made checkpoints, without touching a disk, a journal file or the
 * plugin. Times are written as small numbers of seconds, which the helpers turn into file times,
 * so a snapshot and a journal line for the same second agree. Points go to AddCheckpoint in order,
 * the first as baseline, and FinishLedger settles the last one before the figures are read.
 * FolderKey is tested apart, on path text alone.
 */
#include "date_ledger.h"

#include <gtest/gtest.h>

namespace soak {
namespace {

constexpr int64_t kBase = 133000000000000000LL;
// File times count steps of 100 ns, so ten million make a second: At(20) lies 100000000 steps
// after At(10).
constexpr int64_t kSecond = 10000000;

// Times as the test bed has them: the creation time moves with the last write.
FolderTimes At(int seconds) { return {kBase + seconds * kSecond, kBase + seconds * kSecond}; }

// Both times move together, as in At, so Line(F, 10, 20) starts on At(10) and ends on At(20).
// `before` may be the later one: Line(F, 20, 10) takes a write back.
freshness::JournalEntry Line(const char16_t* folder, int before, int after) {
  freshness::JournalEntry e;
  e.folder = folder;
  e.creationBefore = e.lastWriteBefore = At(before).lastWrite;
  e.creationAfter = e.lastWriteAfter = At(after).lastWrite;
  return e;
}

// A line that keeps the creation time: the test bed moves it anyway.
freshness::JournalEntry KeepsCreation(const char16_t* folder, int before, int after) {
  freshness::JournalEntry e = Line(folder, before, after);
  // With 10 and 20 the line ends on creation 10 and last write 20, while the snapshot holds 20 for
  // both; the case still expects it to count as shown.
  e.creationAfter = e.creationBefore;
  return e;
}

// The cases fill this by position, and what they leave out stays empty. A point with own changes
// but no lines therefore needs an empty pair of braces in the middle.
struct Point {
  std::vector<std::pair<const char16_t*, int>> folders = {};
  std::vector<freshness::JournalEntry> lines = {};
  std::vector<std::pair<const char16_t*, int>> own = {};
};

Checkpoint Make(const Point& p) {
  Checkpoint c;
  for (const auto& [folder, seconds] : p.folders) c.folders[folder] = At(seconds);
  c.lines = p.lines;
  for (const auto& [folder, seconds] : p.own) c.own.push_back({folder, At(seconds)});
  return c;
}

// The figures a case expects; the others must stay 0.
struct Expect {
  // The cases name these fields in designated initializers, which must follow the order of
  // declaration.
  size_t byPlugin = 0, byOwn = 0, unrecorded = 0;
  // A line is either shown, overtaken, unseen or never shown; beforeWrong comes on top, so a line
  // from 15 to 20 on a folder that had 10 counts as both shown and beforeWrong.
  size_t shown = 0, overtaken = 0, unseen = 0, beforeWrong = 0, neverShown = 0;
};

TEST(DateLedger, EveryChangeIsRecordedAndEveryLineMatchesTheDisk) {
  const char16_t* F = u"C:\\t\\busy\\d0";
  const char16_t* G = u"C:\\t\\busy\\d1";
  struct Case {
    const char* name;
    std::vector<Point> points;
    Expect expect;
  } cases[] = {
      {"nothing changed", {{{{F, 10}}}, {{{F, 10}}}}, {}},
      {"a date written after its line", {{{{F, 10}}}, {{{F, 20}}, {Line(F, 10, 20)}}}, {.byPlugin = 1, .shown = 1}},
      {"a line whose date shows only at the next snapshot",
       {{{{F, 10}}}, {{{F, 10}}, {Line(F, 10, 20)}}, {{{F, 20}}}},
       {.byPlugin = 1, .shown = 1}},
      {"the soak's own change", {{{{F, 10}}}, {{{F, 30}}, {}, {{F, 30}}}}, {.byOwn = 1}},
      {"a date written without a line", {{{{F, 10}}}, {{{F, 20}}}}, {.unrecorded = 1}},
      {"a date other than its line's", {{{{F, 10}}}, {{{F, 25}}, {Line(F, 10, 20)}}},
       {.unrecorded = 1, .neverShown = 1}},
      {"the line of another folder", {{{{F, 10}, {G, 10}}}, {{{F, 20}, {G, 20}}, {Line(G, 10, 20)}}},
       {.byPlugin = 1, .unrecorded = 1, .shown = 1}},
      {"a line that keeps the creation time the disk moves",
       {{{{F, 10}}}, {{{F, 20}}, {KeepsCreation(F, 10, 20)}}},
       {.byPlugin = 1, .shown = 1}},
      {"a line whose date never reached the disk", {{{{F, 10}}}, {{{F, 10}}, {Line(F, 10, 20)}}, {{{F, 10}}}},
       {.neverShown = 1}},
      {"a line overtaken by the soak's own change",
       {{{{F, 10}}}, {{{F, 10}}, {Line(F, 10, 20)}}, {{{F, 30}}, {}, {{F, 30}}}},
       {.byOwn = 1, .overtaken = 1}},
      {"a failed write and the line that takes it back",
       {{{{F, 10}}}, {{{F, 10}}, {Line(F, 10, 20), Line(F, 20, 10)}}},
       {.shown = 1, .overtaken = 1}},
      {"a line starting from times the folder never had", {{{{F, 10}}}, {{{F, 20}}, {Line(F, 15, 20)}}},
       {.byPlugin = 1, .shown = 1, .beforeWrong = 1}},
      {"a line starting from the soak's own change", {{{{F, 10}}}, {{{F, 20}}, {Line(F, 15, 20)}, {{F, 15}}}},
       {.byPlugin = 1, .shown = 1}},
      {"a line starting from an earlier line's times",
       {{{{F, 10}}}, {{{F, 20}}, {Line(F, 10, 20)}}, {{{F, 30}}, {Line(F, 20, 30)}}},
       {.byPlugin = 2, .shown = 2}},
      {"a line starting from a later line's times", {{{{F, 10}}}, {{{F, 20}}, {Line(F, 20, 30), Line(F, 10, 20)}}},
       {.byPlugin = 1, .shown = 1, .overtaken = 1, .beforeWrong = 1}},
      {"a line of a folder that is gone since", {{{{F, 10}}}, {{{F, 10}}, {Line(F, 10, 20)}}, {{}}},
       {.unseen = 1}},
      {"a line of a folder no snapshot saw", {{{}}, {{}, {Line(F, 10, 20)}}}, {.unseen = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DateLedger ledger;
    LedgerFigures f;
    for (const Point& p : c.points) AddCheckpoint(ledger, Make(p), f);
    // The last point's lines have no later snapshot to show their times, so they are settled
    // against their own.
    FinishLedger(ledger, f);
    const Expect& x = c.expect;
    EXPECT_EQ(f.changedByPlugin, x.byPlugin);
    EXPECT_EQ(f.changedByOwn, x.byOwn);
    EXPECT_EQ(f.changedUnrecorded, x.unrecorded);
    // A changed folder falls into exactly one of the three groups.
    EXPECT_EQ(f.foldersChanged, x.byPlugin + x.byOwn + x.unrecorded);
    EXPECT_EQ(f.linesShown, x.shown);
    EXPECT_EQ(f.linesOvertaken, x.overtaken);
    EXPECT_EQ(f.linesUnseen, x.unseen);
    EXPECT_EQ(f.beforeNotOnDisk, x.beforeWrong);
    EXPECT_EQ(f.afterNeverShown, x.neverShown);
    // Unseen lines are not held to the disk, and beforeWrong ones are already counted by how their
    // times after fared.
    EXPECT_EQ(f.linesChecked, x.shown + x.overtaken + x.neverShown);
    // Holds only while a case has few faults, since the ledger keeps just the first few examples;
    // no case here has more than two.
    EXPECT_EQ(f.examples.size(), f.Faults());
  }
}

TEST(DateLedger, AFinishedLedgerStartsAgainFromABaseline) {
  const char16_t* F = u"C:\\t\\deep\\d0";
  DateLedger ledger;
  LedgerFigures f;
  AddCheckpoint(ledger, Make({{{F, 10}}}), f);
  FinishLedger(ledger, f);
  // A folder made or re-dated between the two phases is no change of either.
  AddCheckpoint(ledger, Make({{{F, 50}}}), f);
  AddCheckpoint(ledger, Make({{{F, 60}}, {Line(F, 50, 60)}}), f);
  FinishLedger(ledger, f);
  // Only 50 to 60 counts. Had the 10 survived FinishLedger, the step to 50 would be a second,
  // unrecorded change.
  EXPECT_EQ(f.foldersChanged, 1u);
  EXPECT_EQ(f.changedByPlugin, 1u);
  EXPECT_EQ(f.linesShown, 1u);
  EXPECT_EQ(f.Faults(), 0u);
}

TEST(DateLedger, AFolderKeepsItsKeyWhileItsTopFolderIsRenamed) {
  const text::Text busy = u"C:\\t\\busy";
  struct Case {
    const char16_t* path;
    const char16_t* key;
  } cases[] = {
      {u"C:\\t\\busy\\d3_r", u"C:\\t\\busy\\d3"},
      {u"C:\\t\\busy\\d3_r\\s7\\s9", u"C:\\t\\busy\\d3\\s7\\s9"},
      {u"C:\\t\\busy\\d3\\s7_r", u"C:\\t\\busy\\d3\\s7_r"},  // only the top folders are renamed
      {u"C:\\t\\busy", u"C:\\t\\busy"},
      {u"C:\\t\\busy_r\\d3_r", u"C:\\t\\busy_r\\d3_r"},
      {u"C:\\t\\stable\\d3_r", u"C:\\t\\stable\\d3_r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.path));
    EXPECT_EQ(FolderKey(busy, c.path), text::Text(c.key));
  }
}

}  // namespace
}  // namespace soak
