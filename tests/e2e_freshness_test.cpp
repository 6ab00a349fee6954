// The freshness columns through the built KALIMO.dll and the host
// imitation: a folder's date moves to its newest content while the panel
// shows "calculating" and then the outcome; kalimo-restore puts it back; the
// host sorting by the column never walks; an unload in the middle of a walk
// leaves nothing written after it returned.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "freshness/date_journal.h"
#include "support/e2e_support.h"

namespace {

using namespace plugin;  // the host interface's numbers
using wintest::ChangedItems;
using wintest::SnapshotTree;
using wintest::TreeSnapshot;

constexpr int64_t kHour = 36000000000LL;

// src holds something two hours old, docs only something twenty hours old;
// both folders say ten hours. "same" agrees with its content.
struct Tree {
  wintest::TempDir dir;
  std::wstring root = dir.path.wstring();
  // Even seconds: the walk reads listing dates to two seconds.
  int64_t tenHoursAgo = wintest::TicksAgo(10 * 3600) / 20000000 * 20000000;
  Tree() {
    Make(L"src", true, 10);
    Make(L"src\\main.cpp", false, 2);
    Make(L"docs", true, 10);
    Make(L"docs\\old.txt", false, 20);
    Make(L"same", true, 10);
    Make(L"same\\a.txt", false, 10);
    for (const wchar_t* f : {L"src", L"docs", L"same"}) SetHours(f, 10);  // after their content was made
  }
  void Make(const std::wstring& rel, bool folder, int hoursAgo) {
    const std::wstring p = root + L"\\" + rel;
    EXPECT_TRUE(folder ? wintest::MakeDir(p) : wintest::WriteFileBytes(p, "x"));
    SetHours(rel, hoursAgo);
  }
  void SetHours(const std::wstring& rel, int hoursAgo) {
    const int64_t t = tenHoursAgo + (10 - hoursAgo) * kHour;
    EXPECT_TRUE(wintest::SetFileTicks(root + L"\\" + rel, t, t));
  }
  std::wstring Path(const wchar_t* rel) const { return root + L"\\" + rel; }
};

std::wstring AgeOf(hostsim::Host& host, const std::wstring& path) {
  return hostsim::AskCell(host, path, kFieldAge, 0).text;
}

TEST(FreshnessEndToEnd, TheFolderDateMovesWhileThePanelShowsCalculatingThenTheOutcome) {
  Tree tree;
  e2e::PluginInstall install;  // the journal is kept without a word in the settings
  hostsim::HostOptions options;
  options.fields = {kFieldAgeUpdateDirs};
  e2e::LiveHost live(install, options);
  ASSERT_TRUE(live.loaded);
  const std::wstring ownAge = AgeOf(live.host, tree.Path(L"src"));
  const TreeSnapshot before = SnapshotTree(tree.root);

  hostsim::Notify(live.host, kStateReadNewDir, tree.root);
  const hostsim::Panel panel = hostsim::ShowPanel(live.host, tree.root);
  const TreeSnapshot after = SnapshotTree(tree.root);
  EXPECT_EQ(ChangedItems(before, after), (std::set<std::wstring>{L"src", L"docs"}));
  EXPECT_EQ(after.at(L"src").lastWrite, before.at(L"src\\main.cpp").lastWrite);
  EXPECT_EQ(after.at(L"docs").lastWrite, before.at(L"docs\\old.txt").lastWrite);

  struct Row {
    const wchar_t* name;
    const wchar_t* marker;
  } rows[] = {{L"src", L"+ "}, {L"docs", L"\u2013 "}, {L"same", L""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(hostsim::ToUtf8(r.name));
    const hostsim::Cell* cell = e2e::FindCell(panel, r.name, kFieldAgeUpdateDirs);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->firstResult, kResultDelayed);
    EXPECT_EQ(cell->firstText, L"\u00B7 " + ownAge) << "the folder's own date while the walk waits";
    EXPECT_EQ(cell->reasks, 1);
    EXPECT_EQ(cell->result, kResultOnDemand);
    EXPECT_EQ(cell->text, r.marker + AgeOf(live.host, tree.Path(r.name)));
  }
  EXPECT_NE(e2e::FindCell(panel, L"src", kFieldAgeUpdateDirs)->text, L"+ " + ownAge);

  // kalimo-restore, beside the plugin as the archive puts it, puts the dates
  // back from the journal; a folder changed since is left alone.
  tree.SetHours(L"docs", 5);
  const TreeSnapshot changedByUser = SnapshotTree(tree.root);
  live.Unload();
  const std::wstring restore = install.dir / L"kalimo-restore.exe";
  ASSERT_TRUE(CopyFileW(e2e::BuiltProgram("KALIMO_RESTORE", "kalimo-restore.exe").c_str(), restore.c_str(), FALSE));
  DWORD code = 0;
  std::string out = e2e::RunProgram(restore, L"", &code);
  EXPECT_EQ(code, 0u) << out;
  // The panel's rows were walked in name order, so src's entry is the newest.
  const std::string src = hostsim::ToUtf8(tree.Path(L"src")), docs = hostsim::ToUtf8(tree.Path(L"docs"));
  EXPECT_EQ(out.find("restored       " + src + "  (last write "), 0u) << out;
  EXPECT_NE(out.find("\nleft alone     " + docs + ": changed since the plugin wrote it\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 restored, 1 left alone, 0 could not be written."), std::string::npos) << out;
  const TreeSnapshot back = SnapshotTree(tree.root);
  EXPECT_EQ(ChangedItems(changedByUser, back), std::set<std::wstring>{L"src"});
  EXPECT_EQ(back.at(L"src").lastWrite, before.at(L"src").lastWrite);
  EXPECT_EQ(back.at(L"src").creation, before.at(L"src").creation);

  out = e2e::RunProgram(restore, L"", &code);
  EXPECT_EQ(code, 0u) << out;
  EXPECT_NE(out.find("left alone     " + src + ": already restored"), std::string::npos) << out;
  EXPECT_EQ(ChangedItems(back, SnapshotTree(tree.root)), std::set<std::wstring>{}) << "a second run restores nothing";
}

// The host killed in the middle of its walks: every folder whose date moved
// has its line, with the times it now has; at most the folder being written
// at the kill has a line and still its old date.
TEST(FreshnessEndToEnd, AHostKilledMidWalkLeavesNoMovedDateWithoutItsLine) {
  wintest::TempDir dir;
  const std::wstring root = dir.path.wstring();
  const int64_t old = wintest::TicksAgo(100 * 3600) / 10000000 * 10000000, recent = old + 36000000000LL;
  constexpr int kFolders = 300;
  for (int i = 0; i < kFolders; ++i) {
    const std::wstring sub = root + L"\\d" + std::to_wstring(i);
    ASSERT_TRUE(wintest::MakeDir(sub));
    ASSERT_TRUE(wintest::WriteFileBytes(sub + L"\\f", "x"));
    ASSERT_TRUE(wintest::SetFileTicks(sub + L"\\f", recent, recent));
    ASSERT_TRUE(wintest::SetFileTicks(sub, old, old));
  }
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"Everything", u"UseEverything", u"0"}}).c_str());
  const std::wstring journal = install.dir / L"Kalimo-dates.log";
  std::wstring cmd = L"\"" + e2e::BuiltProgram("KALIMO_HOST", "kalimo_host.exe") + L"\" --dll \"" + install.dll +
                     L"\" --fields 6 --ondemand \"" + root + L"\" list";
  win::Handle nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = nul.get();
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  win::Handle process(pi.hProcess), thread(pi.hThread);
  // Killed as soon as a tenth of the folders have lines, whatever it is doing.
  while (freshness::ParseJournal(wintest::ReadFileBytes(journal)).size() < kFolders / 10 &&
         WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
  }
  TerminateProcess(process.get(), 9);
  WaitForSingleObject(process.get(), INFINITE);

  std::map<std::wstring, freshness::JournalEntry> lines;
  for (auto& e : freshness::MergeJournal(freshness::ParseJournal(wintest::ReadFileBytes(journal))))
    lines[wintest::Wd(e.folder)] = e;
  int moved = 0, recordedOnly = 0;
  for (int i = 0; i < kFolders; ++i) {
    const std::wstring sub = root + L"\\d" + std::to_wstring(i);
    wintest::ItemState s;
    ASSERT_TRUE(wintest::ReadItem(sub, s));
    const auto line = lines.find(sub);
    if (s.lastWrite != old) {
      ++moved;
      ASSERT_NE(line, lines.end()) << hostsim::ToUtf8(sub) << " moved without its line";
      EXPECT_EQ(line->second.lastWriteAfter, s.lastWrite);
    } else if (line != lines.end()) {
      ++recordedOnly;
      EXPECT_EQ(line->second.lastWriteBefore, old);
    }
  }
  EXPECT_GE(moved, 1);
  EXPECT_LE(recordedOnly, 1) << "only the write under way at the kill";
}

TEST(FreshnessEndToEnd, SortingByTheColumnOnTheMainThreadNeverWalks) {
  Tree tree;
  e2e::PluginInstall install;
  hostsim::HostOptions options;
  options.fields = {kFieldAge};
  e2e::LiveHost live(install, options);
  ASSERT_TRUE(live.loaded);
  const TreeSnapshot before = SnapshotTree(tree.root);
  hostsim::Notify(live.host, kStateReadNewDir, tree.root);
  for (int round = 0; round < 2; ++round) {  // the second round meets remembered answers
    hostsim::Panel panel = hostsim::ShowPanel(live.host, tree.root);
    hostsim::SortPanel(live.host, panel, kFieldAgeUpdateDirs);
    hostsim::SortPanel(live.host, panel, kFieldUpdateDirsOnly);
  }
  EXPECT_EQ(ChangedItems(before, SnapshotTree(tree.root)), std::set<std::wstring>{});
}

// The off switch the README names: with DepthLevels=0 and
// OnDemandDepthLevels=0 the columns show folders, sort and refresh, and no
// date is written. (The on-demand request needs a pause the host imitation
// cannot make without waiting; the pipeline's own tests ask one.)
TEST(FreshnessEndToEnd, TheOffSwitchWritesNoDate) {
  Tree tree;
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"Process Directories", u"DepthLevels", u"0"},
                                                  {u"Process Directories", u"OnDemandDepthLevels", u"0"},
                                                  {u"Process Directories", u"DateJournal", u"1"}})
                                 .c_str());
  hostsim::HostOptions options;
  options.fields = {kFieldAge, kFieldAgeUpdateDirs, kFieldUpdateDirsOnly};
  options.reaskOnDemand = true;
  e2e::LiveHost live(install, options);
  ASSERT_TRUE(live.loaded);
  const TreeSnapshot before = SnapshotTree(tree.root);
  hostsim::Notify(live.host, kStateReadNewDir, tree.root);
  hostsim::Panel panel = hostsim::ShowPanel(live.host, tree.root);
  hostsim::SortPanel(live.host, panel, kFieldAgeUpdateDirs);
  hostsim::Notify(live.host, kStateRefreshPressed, tree.root);
  panel = hostsim::ShowPanel(live.host, tree.root);
  for (const wchar_t* name : {L"src", L"docs"}) {
    SCOPED_TRACE(hostsim::ToUtf8(name));
    const hostsim::Cell* cell = e2e::FindCell(panel, name, kFieldAgeUpdateDirs);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text, AgeOf(live.host, tree.Path(name))) << "the folder's own date, no marker";
  }
  EXPECT_EQ(ChangedItems(before, SnapshotTree(tree.root)), std::set<std::wstring>{});
  live.Unload();
  EXPECT_EQ(wintest::ReadFileBytes(install.dir / L"Kalimo-dates.log"), "") << "no write, no journal line";
}

// "Age" (field 0) shows a date and never writes one, whatever thread asks.
TEST(FreshnessEndToEnd, TheAgeColumnNeverWritesADate) {
  Tree tree;
  e2e::PluginInstall install;
  hostsim::HostOptions options;
  options.fields = {kFieldAge};
  options.reaskOnDemand = true;
  e2e::LiveHost live(install, options);
  ASSERT_TRUE(live.loaded);
  const TreeSnapshot before = SnapshotTree(tree.root);
  hostsim::Notify(live.host, kStateReadNewDir, tree.root);
  hostsim::Panel panel = hostsim::ShowPanel(live.host, tree.root);
  hostsim::SortPanel(live.host, panel, kFieldAge);
  std::thread background([&] {
    for (const wchar_t* name : {L"src", L"docs", L"same"}) hostsim::AskCell(live.host, tree.Path(name), kFieldAge, 0);
  });
  background.join();
  EXPECT_EQ(ChangedItems(before, SnapshotTree(tree.root)), std::set<std::wstring>{});
}

// The host's background thread walks a large tree that needs many dates
// moved while the main thread unloads the plugin: whatever the walk did
// before, nothing is written once the unload call has returned.
TEST(FreshnessEndToEnd, AnUnloadDuringAWalkWritesNothingAfterItReturned) {
  wintest::TempDir dir;
  const std::wstring root = dir.path.wstring();
  const int64_t old = wintest::TicksAgo(100 * 3600), recent = wintest::TicksAgo(3600);
  ASSERT_TRUE(wintest::MakeDir(root + L"\\top"));
  for (int i = 0; i < 60; ++i) {
    const std::wstring sub = root + L"\\top\\d" + std::to_wstring(i);
    ASSERT_TRUE(wintest::MakeDir(sub));
    for (int j = 0; j < 20; ++j) wintest::WriteFileBytes(sub + L"\\f" + std::to_wstring(j), "x");
    wintest::SetFileTicks(sub + L"\\f0", recent, recent);
    wintest::SetFileTicks(sub, old, old);
  }
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"Process Directories", u"DepthLevels", u"5"},
                                                  {u"Process Directories", u"MaxFilesToCheck", u"-1"},
                                                  {u"Everything", u"UseEverything", u"0"}})
                                 .c_str());
  e2e::LiveHost live(install);
  ASSERT_TRUE(live.loaded);
  hostsim::Notify(live.host, kStateReadNewDir, root);
  std::thread background([&] { hostsim::AskCell(live.host, root + L"\\top", kFieldUpdateDirsOnly, 0); });
  live.host.api.pluginUnloading();
  const TreeSnapshot afterUnload = SnapshotTree(root);
  background.join();
  EXPECT_EQ(ChangedItems(afterUnload, SnapshotTree(root)), std::set<std::wstring>{});
  hostsim::CloseHost(live.host);
  hostsim::UnloadPlugin(live.plugin);
  live.loaded = false;
}

}  // namespace
