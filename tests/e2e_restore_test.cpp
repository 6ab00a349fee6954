// kalimo-restore.exe as a user runs it: beside the plugin, or pointed at a
// journal; what it says when there is none, what a dry run and --under do.
// It never loads the plugin (which would write a settings file).
#include <gtest/gtest.h>

#include <set>

#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "freshness/date_journal.h"
#include "support/e2e_support.h"

namespace {

using wintest::ChangedItems;
using wintest::SnapshotTree;
using wintest::TreeSnapshot;

std::wstring RestoreProgram() { return e2e::BuiltProgram("KALIMO_RESTORE", "kalimo-restore.exe"); }

TEST(RestoreProgram, WithoutAJournalItSaysSoAndTouchesNothing) {
  e2e::PluginInstall install(nullptr);  // KALIMO.dll alone: loading it would write Kalimo.ini
  // The program gets no arguments here, so it has to find the journal by its own location; run
  // from the build folder it would look elsewhere than in this install.
  const std::wstring restore = install.dir / L"kalimo-restore.exe";
  ASSERT_TRUE(CopyFileW(RestoreProgram().c_str(), restore.c_str(), FALSE));
  DWORD code = 0;
  const std::string out = e2e::RunProgram(restore, L"", &code);
  EXPECT_EQ(code, 2u) << out;
  // `rfind(text, 0) == 0` holds only when the output starts with the text, so nothing may be
  // printed ahead of this message.
  EXPECT_EQ(out.rfind("No date journal at " + hostsim::ToUtf8(install.dir / L"Kalimo-dates.log"), 0), 0u) << out;
  EXPECT_NE(out.find("nothing to restore"), std::string::npos) << out;
  // The exact set of names shows that neither a journal nor a settings file was created by the
  // run.
  EXPECT_EQ(e2e::FolderNames(install.dir.path), (std::set<std::wstring>{L"KALIMO.dll", L"kalimo-restore.exe"}));

  // A bad argument and a missing journal both exit with 2, so only the message tells them apart.
  EXPECT_NE(e2e::RunProgram(restore, L"--bogus", &code).find("unknown argument --bogus"), std::string::npos);
  EXPECT_EQ(code, 2u);
}

TEST(RestoreProgram, ADryRunListsAndUnderLimits) {
  wintest::TempDir dir;
  const std::wstring journal = dir / L"elsewhere.log";
  // Ticks are 100 ns: dividing and multiplying by 10000000 drops the fraction of a second, and
  // 36000000000 ticks are one hour. `before` is thus about 100 hours ago and `after` about 99,
  // both in the past.
  const int64_t before = wintest::TicksAgo(100 * 3600) / 10000000 * 10000000, after = before + 36000000000LL;
  std::string lines(freshness::kJournalHeader);
  for (const wchar_t* name : {L"a", L"b"}) {
    const std::wstring folder = dir / name;
    ASSERT_TRUE(wintest::MakeDir(folder));
    // The folder carries `after` on disk, the same date its journal line ends with.
    ASSERT_TRUE(wintest::SetFileTicks(folder, before, after));
    lines += freshness::FormatJournalLine({wintest::U(folder), before, before, before, after}, after);
  }
  ASSERT_TRUE(wintest::WriteFileBytes(journal, lines));
  // Taken once the journal exists, so that writing it is no change; both runs below are compared
  // with this state.
  const TreeSnapshot start = SnapshotTree(dir.path);
  DWORD code = 0;
  std::string out =
      e2e::RunProgram(RestoreProgram(), L"--dry-run --journal \"" + journal + L"\" --under \"" + (dir / L"b") + L"\"", &code);
  EXPECT_EQ(code, 0u) << out;
  EXPECT_EQ(out.rfind("would restore  " + hostsim::ToUtf8(dir / L"b") + "  (last write ", 0), 0u) << out;
  EXPECT_EQ(out.find(hostsim::ToUtf8(dir / L"a")), std::string::npos) << out;
  // "0 left alone" shows that a folder outside --under is not counted at all, rather than counted
  // as skipped.
  EXPECT_NE(out.find("1 would be restored, 0 left alone, 0 could not be written."), std::string::npos) << out;
  std::set<std::wstring> changed = ChangedItems(start, SnapshotTree(dir.path));
  changed.erase(L"elsewhere.log");  // read, so its last-access time moved; its bytes did not
  EXPECT_EQ(changed, std::set<std::wstring>{});
  // The journal was taken out of the change set above, so its bytes are compared here.
  EXPECT_EQ(wintest::ReadFileBytes(journal), lines);

  // Without --under both entries are due, including the one the dry run only listed.
  out = e2e::RunProgram(RestoreProgram(), L"--journal \"" + journal + L"\"", &code);
  EXPECT_EQ(code, 0u) << out;
  EXPECT_NE(out.find("2 restored, 0 left alone, 0 could not be written."), std::string::npos) << out;
  changed = ChangedItems(start, SnapshotTree(dir.path));
  changed.erase(L"elsewhere.log");  // marked
  changed.erase(L"");
  EXPECT_EQ(changed, (std::set<std::wstring>{L"a", L"b"}));
}

}  // namespace
