// The search service failing under the plugin, through the built DLL: the
// service killed while a query waits for its reply, and the plugin unloaded
// while a query waits. The columns fall back to the plugin's own walk and to
// no size; nothing is written once the unload returned; a service started
// again is asked again. With the service sound, a folder takes its newest
// date from the service, but never one that belongs to a namesake differing
// in case only.
#include <gtest/gtest.h>

#include <thread>

#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "KalimoProcs/unix_side_win_test_util.h"
#include "evstub_process_win.h"
#include "support/service_support.h"

namespace {

using namespace plugin;  // the host interface's numbers
using wintest::SnapshotTree;
using wintest::TreeSnapshot;

constexpr int64_t kHour = 36000000000LL;

// "stale" is dated long before the file in it: a walk moves it later.
struct StaleTree {
  wintest::TempDir dir;
  std::wstring folder = dir / L"stale";
  int64_t own = wintest::TicksAgo(100 * 3600) / 20000000 * 20000000;
  int64_t newest = own + 99 * kHour;
  StaleTree() {
    EXPECT_TRUE(wintest::MakeDir(folder));
    EXPECT_TRUE(wintest::WriteFileBytes(folder + L"\\new.txt", "x"));
    EXPECT_TRUE(wintest::SetFileTicks(folder + L"\\new.txt", newest, newest));
    EXPECT_TRUE(wintest::SetFileTicks(folder, own, own));
  }
  int64_t LastWrite() const {
    wintest::ItemState s;
    EXPECT_TRUE(wintest::ReadItem(folder, s));
    return s.lastWrite;
  }
};

// A budget long enough that the service's death, not the clock, ends the
// wait's usefulness; the request still returns by it.
std::string Ini() {
  return e2e::DefaultIniWith({{u"Everything", u"UseEverythingSize", u"1"},
                              {u"Everything", u"EverythingTimeoutMs", u"2000"}});
}

// Starts a stand-in that takes every query and never replies, indexing `dir`.
void StartSilentService(evstub::StubProcess& stub, const std::wstring& dir) {
  std::string error;
  ASSERT_TRUE(evstub::StartStub(stub, {dir, L"--size-offset", L"1000000", L"--no-reply"}, error)) << error;
}

// Returns once the stand-in has taken a query it will not answer: the
// plugin's request is then waiting for that reply.
::testing::AssertionResult QueryWaiting(const evstub::StubProcess& stub) {
  const ULONGLONG until = GetTickCount64() + 60000;
  while (evstub::StubLog(stub).find("reply withheld") == std::string::npos) {
    if (GetTickCount64() > until) return ::testing::AssertionFailure() << "no query reached the service";
    Sleep(1);
  }
  return ::testing::AssertionSuccess();
}

TEST(ServiceFaults, KilledDuringAQueryTheColumnsFallBackAndARestartedServiceIsAskedAgain) {
  StaleTree tree;
  e2e::PluginInstall install(Ini().c_str());
  e2e::LiveHost live(install);
  ASSERT_TRUE(live.loaded);
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
  const std::wstring ownAge = hostsim::AskCell(live.host, tree.folder, kFieldAge, 0).text;

  struct Case {
    const char* name;
    int field;
  } cases[] = {{"the newest date inside the folder", kFieldAgeUpdateDirs}, {"the folder's size", kFieldESize}};
  hostsim::Cell answers[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    evstub::StubProcess stub;
    StartSilentService(stub, tree.dir.path);
    // A service missing at the last look is looked for again at the next notification.
    hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
    std::thread background([&] { answers[i] = hostsim::AskCell(live.host, tree.folder, cases[i].field, 0); });
    EXPECT_TRUE(QueryWaiting(stub));
    ASSERT_TRUE(e2e::KillStub(stub));
    background.join();
  }
  // The walk answered instead, and moved the date as it does without a service.
  EXPECT_EQ(tree.LastWrite(), tree.newest);
  EXPECT_EQ(answers[0].result, kResultOnDemand);
  EXPECT_EQ(answers[0].text.substr(0, 2), L"+ ");
  EXPECT_NE(answers[0].text, L"+ " + ownAge);
  // No size from anywhere: the host passed none.
  EXPECT_EQ(answers[1].result, kResultFieldEmpty);

  // A service started again is found and asked: its sizes carry the offset.
  evstub::StubProcess stub;
  std::string error;
  ASSERT_TRUE(evstub::StartStub(stub, {tree.dir.path, L"--size-offset", L"1000000"}, error)) << error;
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
  hostsim::Cell size;
  std::thread background([&] { size = hostsim::AskCell(live.host, tree.folder, kFieldESize, 0); });
  background.join();
  EXPECT_EQ(size.result, kResultFloat);
  EXPECT_EQ(size.text.substr(0, 7), L"1000001") << hostsim::ToUtf8(size.text);
  live.Unload();
  evstub::StopStub(stub);
}

// The host unloads the plugin while its background thread waits for the
// service: that request ends by its budget, falls back to the walk, and the
// walk, unloaded, writes nothing.
TEST(ServiceFaults, AnUnloadDuringAQueryEndsItAndNothingIsWrittenAfter) {
  StaleTree tree;
  evstub::StubProcess stub;
  StartSilentService(stub, tree.dir.path);
  e2e::PluginInstall install(Ini().c_str());
  e2e::LiveHost live(install);
  ASSERT_TRUE(live.loaded);
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
  const std::wstring ownAge = hostsim::AskCell(live.host, tree.folder, kFieldAge, 0).text;
  const TreeSnapshot before = SnapshotTree(tree.dir.path);

  hostsim::Cell answer;
  std::thread background([&] { answer = hostsim::AskCell(live.host, tree.folder, kFieldAgeUpdateDirs, 0); });
  ASSERT_TRUE(QueryWaiting(stub));
  live.host.api.pluginUnloading();
  background.join();
  EXPECT_EQ(wintest::ChangedItems(before, SnapshotTree(tree.dir.path)), std::set<std::wstring>{});
  EXPECT_EQ(tree.LastWrite(), tree.own);
  EXPECT_EQ(answer.text, ownAge) << "nothing written, nothing to report";
  hostsim::CloseHost(live.host);
  hostsim::UnloadPlugin(live.plugin);
  live.loaded = false;
  evstub::StopStub(stub);
}

// With the service running, "Age (Update Dirs)" of a folder on a fixed drive
// takes the newest date inside it from the service's index, not from a walk:
// the file below was dated later after the index was taken, and the folder
// gets the indexed date. Nothing else is written.
TEST(ServiceFaults, UpdateDirsTakesTheNewestDateFromTheServiceOnAFixedDrive) {
  StaleTree tree;
  evstub::StubProcess stub;
  std::string error;
  ASSERT_TRUE(evstub::StartStub(stub, {tree.dir.path}, error)) << error;
  const int64_t later = tree.newest + kHour;  // what a walk would find
  ASSERT_TRUE(wintest::SetFileTicks(tree.folder + L"\\new.txt", later, later));
  e2e::PluginInstall install(
      e2e::DefaultIniWith({{u"Everything", u"UseEverything", u"1"}, {u"Everything", u"EverythingTimeoutMs", u"60000"}})
          .c_str());
  e2e::LiveHost live(install);
  ASSERT_TRUE(live.loaded);
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
  const std::wstring ownAge = hostsim::AskCell(live.host, tree.folder, kFieldAge, 0).text;
  const TreeSnapshot before = SnapshotTree(tree.dir.path);
  const e2e::Traffic traffic(stub);

  hostsim::Cell answer;
  std::thread background([&] { answer = hostsim::AskCell(live.host, tree.folder, kFieldAgeUpdateDirs, 0); });
  background.join();
  EXPECT_GT(traffic.Queries(), 0) << traffic.Since();
  EXPECT_EQ(tree.LastWrite(), tree.newest) << "the indexed date, not the walk's";
  EXPECT_EQ(wintest::ChangedItems(before, SnapshotTree(tree.dir.path)), std::set<std::wstring>{L"stale"});
  EXPECT_EQ(answer.result, kResultOnDemand);
  EXPECT_EQ(answer.text.substr(0, 2), L"+ ");
  EXPECT_NE(answer.text, L"+ " + ownAge);
  live.Unload();
  evstub::StopStub(stub);
}

// On a folder that tells case apart, "A\sub" beside "a\sub" is another
// folder. The service matches without regard to case; the newer item below
// "A\sub" must never date "a\sub".
TEST(ServiceFaults, ANamesakeDifferingInCaseNeverDatesAFolder) {
  wintest::TempDir dir;
  const std::wstring root = dir.path.wstring();
  ASSERT_TRUE(wintest::MakeDir(root + L"\\a"));
  ASSERT_TRUE(wintest::MakeDir(root + L"\\a\\sub"));
  ASSERT_TRUE(wintest::WriteFileBytes(root + L"\\a\\sub\\old.txt", "x"));
  if (!wintest::MakeCaseTwin(root, "A")) GTEST_SKIP() << "no folders that differ only in case here";
  ASSERT_TRUE(wintest::RunUnix({"mkdir", wintest::UnixName(root) + "/A/sub"}));
  ASSERT_TRUE(wintest::RunUnix({"touch", wintest::UnixName(root) + "/A/sub/new.txt"}));
  const int64_t own = wintest::TicksAgo(100 * 3600) / 20000000 * 20000000, newer = own + 50 * kHour;
  const std::wstring mine = L"\\\\?\\" + root + L"\\a\\sub", twin = L"\\\\?\\" + root + L"\\A\\sub";
  ASSERT_TRUE(wintest::SetFileTicks(twin + L"\\new.txt", newer, newer));
  ASSERT_TRUE(wintest::SetFileTicks(mine + L"\\old.txt", own, own));
  ASSERT_TRUE(wintest::SetFileTicks(mine, own, own));
  evstub::StubProcess stub;
  std::string error;
  ASSERT_TRUE(evstub::StartStub(stub, {root}, error)) << error;
  e2e::PluginInstall install(
      e2e::DefaultIniWith({{u"Everything", u"UseEverything", u"1"}, {u"Everything", u"EverythingTimeoutMs", u"60000"}})
          .c_str());
  e2e::LiveHost live(install);
  ASSERT_TRUE(live.loaded);
  hostsim::Notify(live.host, kStateReadNewDir, root + L"\\a");
  const TreeSnapshot before = SnapshotTree(root);
  const e2e::Traffic traffic(stub);
  std::thread background([&] { hostsim::AskCell(live.host, root + L"\\a\\sub", kFieldAgeUpdateDirs, 0); });
  background.join();
  EXPECT_GT(traffic.Queries(), 0) << traffic.Since();
  const TreeSnapshot after = SnapshotTree(root);
  EXPECT_EQ(wintest::ChangedItems(before, after), std::set<std::wstring>{}) << wintest::DescribeChanges(before, after);
  live.Unload();
  evstub::StopStub(stub);
}

}  // namespace
