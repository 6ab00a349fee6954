// Putting folder dates back from the journal, on real folders: what is
// restored, what is left alone and why, and that a second run restores
// nothing again.
#include "freshness/date_restore_win.h"

#include <gtest/gtest.h>

#include <map>

#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "KalimoProcs/win_test_support.h"

namespace freshness {
namespace {

using wintest::ChangedItems;
using wintest::SnapshotTree;
using wintest::TreeSnapshot;

// Last-write times: A before the plugin wrote, B after it, C someone else's.
const int64_t kA = wintest::TicksAgo(100 * 3600) / 10000000 * 10000000;
// In ticks of 100 ns, B lies 90 hours after A and C one hour after B. As A is cut to a whole
// second, so are B and C.
const int64_t kB = kA + 90 * 3600 * 10000000LL;
const int64_t kC = kB + 3600 * 10000000LL;

// The creation time is kA on both sides, as Folder() sets it on the disk, so only the last-write
// times decide an outcome.
JournalEntry Line(const std::wstring& folder, int64_t before, int64_t after, bool restored = false) {
  return {wintest::U(folder), kA, before, kA, after, restored};
}

// Both journal files lie beside `root`, not in it, so a snapshot of the tree shows changed folders
// but never a journal write. `dir` must stay the first member: the paths below are built from it.
struct RestoreTest : ::testing::Test {
  wintest::TempDir dir;
  std::wstring root = dir / L"tree";
  std::wstring journal = dir / L"Kalimo-dates.log";
  std::wstring older = dir / L"Kalimo-dates.old.log";
  // Keyed by the path below `root`, without the separator. The map sorts by name and so loses the
  // order of the run. An entry for `root` itself would make substr throw.
  std::map<std::wstring, RestoreOutcome> Outcomes(const RestoreRun& run) {
    std::map<std::wstring, RestoreOutcome> out;
    for (const auto& f : run.folders) out[wintest::Wd(f.entry.folder).substr(root.size() + 1)] = f.outcome;
    return out;
  }
  std::wstring At(const std::wstring& rel) const { return root + L"\\" + rel; }
  void Folder(const std::wstring& rel, int64_t lastWrite) {
    ASSERT_TRUE(wintest::MakeDir(At(rel)));
    ASSERT_TRUE(wintest::SetFileTicks(At(rel), kA, lastWrite));
  }
  RestoreRun Run(bool dryRun = false, const std::wstring& under = L"") {
    return RestoreDates({wintest::U(journal), wintest::U(under), dryRun});
  }
};

TEST_F(RestoreTest, PutsBackWhatThePluginWroteAndNamesWhatItLeftAlone) {
  ASSERT_TRUE(wintest::MakeDir(root));
  Folder(L"written", kB);
  Folder(L"changed since", kC);
  Folder(L"written twice", kC);
  Folder(L"restored before", kA);
  Folder(L"moved back", kA);
  Folder(L"open elsewhere", kB);
  // The restore can open this path, since a file opens the same way; the missing directory
  // attribute is what makes it kGone.
  ASSERT_TRUE(wintest::WriteFileBytes(At(L"a file now"), "x"));
  // The older file holds the first write of "written twice", the current one the second.
  ASSERT_TRUE(wintest::WriteFileBytes(older, std::string(kJournalHeader) +
                                                 FormatJournalLine(Line(At(L"written twice"), kA, kB), 1)));
  std::string lines(kJournalHeader);
  // The order of the lines matters. "moved back" goes A to B and B to A, so it merges to A on both
  // sides and is kUnchanged; "written twice" continues from the older file, A to B to C. "open
  // elsewhere" comes last, which puts it first in the run.
  for (const JournalEntry& e : {Line(At(L"written"), kA, kB), Line(At(L"changed since"), kA, kB),
                                Line(At(L"written twice"), kB, kC), Line(At(L"gone"), kA, kB),
                                Line(At(L"a file now"), kA, kB), Line(At(L"restored before"), kA, kB),
                                Line(At(L"restored before"), kB, kA, true), Line(At(L"moved back"), kA, kB),
                                Line(At(L"moved back"), kB, kA), Line(At(L"open elsewhere"), kA, kB)})
    lines += FormatJournalLine(e, 2);
  ASSERT_TRUE(wintest::WriteFileBytes(journal, lines));
  // The file manager watching a folder holds it open: times are still set
  // (a folder that refuses them is a case of the end-to-end tests).
  win::FileHandle holder(CreateFileW(At(L"open elsewhere").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // The holder shares nothing (share mode 0). The restore still gets in because it asks for
  // attribute rights alone, which Windows does not check against another handle's share mode.
  ASSERT_TRUE(holder);

  const std::map<std::wstring, RestoreOutcome> expected = {
      {L"written", RestoreOutcome::kRestored},
      {L"written twice", RestoreOutcome::kRestored},
      {L"changed since", RestoreOutcome::kChangedSince},
      {L"gone", RestoreOutcome::kGone},
      {L"a file now", RestoreOutcome::kGone},
      {L"restored before", RestoreOutcome::kAlreadyRestored},
      {L"moved back", RestoreOutcome::kUnchanged},
      {L"open elsewhere", RestoreOutcome::kRestored},
  };
  const TreeSnapshot before = SnapshotTree(root);
  RestoreRun dry = Run(true);
  std::map<std::wstring, RestoreOutcome> dryExpected = expected;
  dryExpected[L"written"] = dryExpected[L"written twice"] = dryExpected[L"open elsewhere"] =
      RestoreOutcome::kWouldRestore;
  EXPECT_EQ(Outcomes(dry), dryExpected);
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{}) << "a dry run changes nothing";
  // The snapshot cannot see the journal, so its bytes are compared here: a mark left by the dry
  // run would make the real run below skip the folder.
  EXPECT_EQ(wintest::ReadFileBytes(journal), lines);

  RestoreRun run = Run();
  EXPECT_TRUE(run.journalFound);
  EXPECT_EQ(Outcomes(run), expected);
  // Checked on the vector, because Outcomes() does not keep the order.
  EXPECT_EQ(run.folders.front().entry.folder, wintest::U(At(L"open elsewhere"))) << "the folder written last first";
  for (const auto& f : run.folders)
    if (f.outcome == RestoreOutcome::kRestored) { EXPECT_TRUE(f.marked); }
  holder.reset();
  const TreeSnapshot after = SnapshotTree(root);
  EXPECT_EQ(ChangedItems(before, after), (std::set<std::wstring>{L"written", L"written twice", L"open elsewhere"}));
  EXPECT_EQ(after.at(L"written").lastWrite, kA);
  EXPECT_EQ(after.at(L"written twice").lastWrite, kA) << "the first before of the two writes";

  // The second run finds them marked and changes nothing.
  RestoreRun again = Run();
  // The three restored folders are now settled by their marks alone. Without them they would be
  // found at A instead of the B or C their entries end with, and count as changed since.
  std::map<std::wstring, RestoreOutcome> second = expected;
  second[L"written"] = second[L"written twice"] = second[L"open elsewhere"] = RestoreOutcome::kAlreadyRestored;
  EXPECT_EQ(Outcomes(again), second);
  EXPECT_EQ(ChangedItems(after, SnapshotTree(root)), std::set<std::wstring>{});
}

// A folder the plugin writes again after a restore is put back again, to
// the times from before its first write; --under limits the run.
TEST_F(RestoreTest, AWriteAfterARestoreIsUndoneAndUnderLimitsTheRun) {
  ASSERT_TRUE(wintest::MakeDir(root));
  ASSERT_TRUE(wintest::MakeDir(At(L"a")));
  Folder(L"a\\sub", kB);
  // Set only after "a\sub" exists: creating a child moves the parent's last-write time, and "a"
  // would then no longer stand at C.
  ASSERT_TRUE(wintest::SetFileTicks(At(L"a"), kA, kC));
  Folder(L"ab", kB);
  std::string lines(kJournalHeader);
  // The mark in the middle of the lines for "a" must not settle it: the write from A to C comes
  // after, so the folder is due again.
  for (const JournalEntry& e : {Line(At(L"a"), kA, kB), Line(At(L"a"), kB, kA, true), Line(At(L"a"), kA, kC),
                                Line(At(L"ab"), kA, kB), Line(At(L"a\\sub"), kA, kB)})
    lines += FormatJournalLine(e, 1);
  ASSERT_TRUE(wintest::WriteFileBytes(journal, lines));
  std::wstring under = At(L"A") + L"\\";  // case and a trailing separator do not matter
  RestoreRun run = Run(false, under);
  // A folder outside `under` is skipped before it gets an outcome, so "ab" must be missing here,
  // not listed as left alone.
  EXPECT_EQ(Outcomes(run), (std::map<std::wstring, RestoreOutcome>{{L"a", RestoreOutcome::kRestored},
                                                                    {L"a\\sub", RestoreOutcome::kRestored}}));
  wintest::ItemState s;
  ASSERT_TRUE(wintest::ReadItem(At(L"a"), s));
  EXPECT_EQ(s.lastWrite, kA);
  ASSERT_TRUE(wintest::ReadItem(At(L"ab"), s));
  EXPECT_EQ(s.lastWrite, kB) << "not under a";
}

// Both runs return no folders; journalFound is the one field that differs. A file with just the
// header counts as found.
TEST_F(RestoreTest, NoJournalIsToldApartFromAnEmptyOne) {
  RestoreRun none = Run();
  EXPECT_FALSE(none.journalFound);
  EXPECT_TRUE(none.folders.empty());
  ASSERT_TRUE(wintest::WriteFileBytes(journal, std::string(kJournalHeader)));
  RestoreRun empty = Run();
  EXPECT_TRUE(empty.journalFound);
  EXPECT_TRUE(empty.folders.empty());
}

TEST(RestoreUnder, ComparesFoldersAsTheSystemDoes) {
  struct Case {
    const char16_t* folder;
    const char16_t* under;
    bool is;
  } cases[] = {
      {u"C:\\a\\b", u"C:\\a", true},        {u"C:\\a", u"C:\\a", true},
      {u"C:\\ab", u"C:\\a", false},         {u"C:\\A\\b", u"c:\\a\\", true},
      {u"\\\\?\\C:\\a\\b", u"C:\\a", true}, {u"C:\\a", u"C:\\", true},
      {u"D:\\a", u"C:\\", false},           {u"C:\\\u00C4\\x", u"C:\\\u00E4", true},
      {u"C:\\a", u"C:\\a\\b", false},
  };
  // The root case works through the trimming: "C:\" becomes "C:", and the character after it in
  // "C:\a" is a backslash, so it matches. For "C:\ab" under "C:\a" that character is "b", so it
  // does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.folder) + " under " + text::ToUtf8(c.under));
    EXPECT_EQ(IsUnder(c.folder, c.under), c.is);
  }
}

}  // namespace
}  // namespace freshness
