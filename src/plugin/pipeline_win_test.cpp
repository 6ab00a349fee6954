/*
 * Sends whole requests through the value pipeline and checks the text, the result code, the number
 * of walks and what the cache slot holds afterwards. The tree walk and the drive type are replaced
 * by fakes that read `g_scan` and `g_driveType`, which SetUp resets, and time moves only when a
 * test advances the manual clock. A test starts the plugin with its settings, notifies a host
 * state, then asks; the age text to compare with is taken after the notification, because it
 * depends on the current mode. The calling thread matters too: a request without flag 1 walks only
 * off the host's main window thread.
 */
#include "plugin/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "freshness/dir_cache.h"
#include "freshness/item_probes.h"
#include "plugin/plugin_test_fixture_win.h"
#include "plugin/process_state.h"

namespace plugin {
namespace {

using plugintest::Answer;
using timesource::ManualClock;

// What the stand-in scan saw and what it reports.
struct ScanScript {
  // Counts walks that really reached the fake; a drive refused by the settings is not counted.
  // Atomic, because AskInBackground makes the call on another thread than the one that reads it.
  std::atomic<int> calls{0};
  // Limits of the latest walk. SetUp does not reset them, so they mean something only after a call
  // has been counted.
  std::atomic<int> depth{0}, budget{0};
  std::atomic<int> status{0};
  std::atomic<bool> succeeds{true};
};
ScanScript g_scan;

// Leaves the item time and the budget as they came in, so the age text stays that of the folder's
// own date and can be compared with FolderAge.
bool FakeScan(text::TextView, int depth, int& budget, int, daystamp::DayStamp&, int& status, bool,
              const freshness::ScanContext&) {
  g_scan.calls++;
  g_scan.depth = depth;
  g_scan.budget = budget;
  status = g_scan.status;
  return g_scan.succeeds;
}

int g_driveType = DRIVE_FIXED;
int FakeDriveType(text::TextView) { return g_driveType; }

struct PipelineTest : plugintest::PluginFixture {
  std::u16string folder, file;
  void SetUp() override {
    // With the clock standing still, two requests in a row have no pause between them, and the
    // second is not taken for an on-demand one.
    ManualClock::Use();
    g_scan.calls = 0;
    g_scan.status = 0;
    g_scan.succeeds = true;
    g_driveType = DRIVE_FIXED;
    SetScanForTesting(&FakeScan);
    freshness::SetDriveTypeForTesting(&FakeDriveType);
    wintest::MakeDir(files / L"sub");
    wintest::WriteFileBytes(files / L"readme.txt", "x");
    folder = Path(L"sub");
    file = Path(L"readme.txt");
  }
  // The host's background thread: any thread without its main window.
  static Answer AskInBackground(const std::u16string& path, int field, int flags = 0) {
    Answer a;
    // On a thread without the main window the request is no panel sort, so DecideScan can answer
    // Run. The join makes `a` complete before it is returned.
    std::thread t([&] { a = Ask(path, field, flags); });
    t.join();
    return a;
  }
  // The plugin's age text for the folder's own date, to compare with.
  std::u16string FolderAge() {
    // Field 0 neither walks nor stores anything in the cache, so calling this between requests
    // changes no walk count and no slot.
    return Ask(folder, kFieldAge, 0).text;
  }
};

TEST_F(PipelineTest, FileHasNoFreshnessText) {
  // With this setting a folder would get the on-demand code. A file fails the folder test in both
  // DecideScan and ChooseResultCode, so its empty text decides the code, with flag 1 as well as
  // without.
  StartPlugin("[Process Directories]\r\nProcessDirsOnDemand=1\r\n");
  Notify(kStateReadNewDir);
  EXPECT_EQ(AskInBackground(file, kFieldUpdateDirsOnly).rc, kResultFieldEmpty);
  EXPECT_EQ(AskInBackground(file, kFieldUpdateDirsOnly, kFlagDelayIfSlow).rc, kResultFieldEmpty);
  EXPECT_EQ(g_scan.calls, 0);
}

TEST_F(PipelineTest, FlagOneDefersTheScanWithTheCalculatingMarker) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  std::u16string age = FolderAge();
  Answer a = Ask(folder, kFieldAgeUpdateDirs, kFlagDelayIfSlow);
  EXPECT_EQ(a.rc, kResultDelayed);
  EXPECT_EQ(a.text, u"\u00B7 " + age);
  EXPECT_EQ(g_scan.calls, 0);
  auto slot = freshness::PeekSlot(freshness::ProcessDirCache().get(), folder);
  ASSERT_TRUE(slot);
  // The slot remembers the result code, but no freshness flag is set: the scan has not run, so
  // there is no finished text to keep.
  EXPECT_EQ(slot->LastResult, kResultDelayed);
  EXPECT_EQ(slot->Flags & (freshness::kCacheFreshByAge | freshness::kCacheFreshByUpdate), 0);
}

TEST_F(PipelineTest, MainThreadSortRequestNeverScansNorStores) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  // Makes this thread the host's main window thread. Together with the missing flag 1 that turns
  // the request into a panel sort, which also rules out the on-demand code.
  wintest::MainWindow host;
  Answer a = Ask(folder, kFieldAgeUpdateDirs, 0);
  EXPECT_EQ(a.rc, kResultWideString);
  EXPECT_EQ(a.text, FolderAge());
  EXPECT_EQ(g_scan.calls, 0);
  EXPECT_FALSE(freshness::PeekSlot(freshness::ProcessDirCache().get(), folder));
}

TEST_F(PipelineTest, BackgroundRequestScansThenServesFromCacheUntilOnDemand) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  std::u16string age = FolderAge();
  Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.rc, kResultOnDemand);
  EXPECT_EQ(a.text, age);  // the no-changes marker is empty by default
  EXPECT_EQ(g_scan.calls, 1);
  // The ordinary limits of the default settings; the on-demand ones below are 100 levels and a
  // budget of -1.
  EXPECT_EQ(g_scan.depth, 1);
  EXPECT_EQ(g_scan.budget, 1500);
  EXPECT_EQ(freshness::PeekSlot(freshness::ProcessDirCache().get(), folder)->LastResult, kResultOnDemand);

  ManualClock::Advance(400);
  a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.rc, kResultOnDemand);
  EXPECT_EQ(g_scan.calls, 1) << "0.4 s later the cached text answers";

  // The pause counts from the previous request, which moved LastCallTime even though the cache
  // answered it: 600 ms here, not the 1000 ms since the walk.
  ManualClock::Advance(600);  // a pause of more than half a second: the host asks on demand
  a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(g_scan.calls, 2);
  EXPECT_EQ(g_scan.depth, 100);
  EXPECT_EQ(g_scan.budget, -1);
  EXPECT_EQ(a.text, u"ok " + age);

  ManualClock::Advance(600);
  // "Skipped" gets a marker only on demand, hence the pause before this request; an ordinary scan
  // with the same status leaves the text bare.
  g_scan.status = 1;  // excluded
  a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.text, u"skip " + age);
}

TEST_F(PipelineTest, ScanOutcomesBecomeMarkers) {
  struct Case {
    const char* name;
    bool succeeds;
    // The status the fake reports: 0 no change, 1 skipped, 2 moved later, 3 moved earlier, 4 date
    // not written.
    int status;
    bool atEnd;
    const char16_t* before;
    const char16_t* after;
  } cases[] = {
      {"moved later", true, 2, false, u"+ ", u""},     {"moved earlier", true, 3, false, u"\u2013 ", u""},
      {"locked", true, 4, false, u"x ", u""},          {"failed", false, 0, false, u"err. ", u""},
      {"failed, at the end", false, 0, true, u"", u" err."}, {"moved later, at the end", true, 2, true, u"", u"+ "},
      {"no change", true, 0, false, u"", u""},         {"skipped", true, 1, false, u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts the plugin anew, so a text kept in one round cannot answer the next. The
    // walk counter runs on, which is why only its difference is checked below.
    StartPlugin(c.atEnd ? "[Process Directories]\r\nUptodateStatusAddToEndOfLine=1\r\n" : "");
    Notify(kStateReadNewDir);
    g_scan.succeeds = c.succeeds;
    g_scan.status = c.status;
    std::u16string age = FolderAge();
    Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
    EXPECT_EQ(a.text, c.before + age + c.after);
    // A failed scan and a locked folder are not kept: the next request scans again.
    int before = g_scan.calls;
    AskInBackground(folder, kFieldAgeUpdateDirs);
    // Status 1 counts as a finished scan and is kept; status 4 is not, although the walk itself
    // succeeded.
    bool kept = c.succeeds && c.status != 4;
    EXPECT_EQ(g_scan.calls, kept ? before : before + 1);
    ShutDown();
  }
}

// The two freshness columns share one entry: whichever scanned the folder a
// moment ago spares the other its scan.
TEST_F(PipelineTest, FreshnessColumnsShareTheirScan) {
  // The underscore in the setting comes out as a space in the marker.
  StartPlugin("[Process Directories]\r\nUptodateStatusNoChanges=ok_\r\n");
  Notify(kStateReadNewDir);
  const std::u16string age = FolderAge();
  Answer a = AskInBackground(folder, kFieldUpdateDirsOnly);
  EXPECT_EQ(a.rc, kResultOnDemand);
  // Field 6 has no text of its own, so the marker stands alone.
  EXPECT_EQ(a.text, u"ok ");
  ASSERT_EQ(g_scan.calls, 1);
  a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(g_scan.calls, 1) << "field 6 scanned the folder a moment ago";
  EXPECT_EQ(a.text, age) << "no status text";
  EXPECT_EQ(a.rc, kResultWideString) << "no on-demand answer without the freshness work";
  auto slot = freshness::PeekSlot(freshness::ProcessDirCache().get(), folder);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->FreshText, u"ok ") << "field 1 stored no text of its own";
  // The result code is stored even when the text is not, so field 1 replaces the on-demand code
  // that field 6 left here.
  EXPECT_EQ(slot->LastResult, kResultWideString);

  ShutDown();
  StartPlugin("[Process Directories]\r\nUptodateStatusNoChanges=ok_\r\n");
  Notify(kStateReadNewDir);
  a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.text, u"ok " + age);
  EXPECT_EQ(g_scan.calls, 2);
  // This has to be a cache hit: on a miss field 6 walks whatever field 1 did before. It also keeps
  // its on-demand code, since WantsFreshnessWork ignores `scanWanted` for field 6.
  a = AskInBackground(folder, kFieldUpdateDirsOnly);
  EXPECT_EQ(g_scan.calls, 2) << "field 1 scanned the folder a moment ago";
  EXPECT_EQ(a.text, u"");
  EXPECT_EQ(a.rc, kResultOnDemand);
}

TEST_F(PipelineTest, DrivePolicyDecidesWhetherNetworkFoldersAreScanned) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  g_driveType = DRIVE_REMOTE;
  std::u16string age = FolderAge();
  Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
  // RunScan returns before it calls the fake and reports a successful "skipped" scan.
  EXPECT_EQ(g_scan.calls, 0);
  EXPECT_EQ(a.text, age) << "skipped by policy: no marker";
  ManualClock::Advance(600);
  a = AskInBackground(folder, kFieldAgeUpdateDirs);  // on demand: OnDemandAllowDriveNetwork is on
  EXPECT_EQ(g_scan.calls, 1);
}

TEST_F(PipelineTest, AfterAModeSwitchFreshnessColumnsNeitherScanNorUseTheCache) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  AskInBackground(folder, kFieldAgeUpdateDirs);
  // The walk before the switch leaves a kept text, which the requests below must not be answered
  // from.
  ASSERT_EQ(g_scan.calls, 1);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // The high bit means "key down". SetKeyboardState changes the table of the calling thread only,
  // so the notifications have to come from this same thread.
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  Notify(kStateRefreshPressed);
  Notify(kStateReadNewDir);  // refresh then directory with Shift held: mode 2, processing off
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  Answer a = Ask(folder, kFieldAgeUpdateDirs, kFlagDelayIfSlow);
  EXPECT_EQ(a.rc, kResultOnDemand) << "not deferred, not scanned; on-demand answer for a folder";
  // Both texts are made after the switch, so both use mode 2.
  EXPECT_EQ(a.text, FolderAge());
  EXPECT_EQ(AskInBackground(folder, kFieldUpdateDirsOnly).text, u"");
  EXPECT_EQ(g_scan.calls, 1);
}

// A folder asked with flag 1: the calculating marker where the context's
// switch allows it, else the on-demand answer or the plain text.
TEST_F(PipelineTest, DeferredRequestsByContext) {
  enum Marker { kNone, kBefore, kAfter };
  struct Case {
    const char* name;
    const char* ini;
    int state;  // the notification before the request
    // Low part of the host version, with 2 as the high part: 10 gives a host that knows the
    // on-demand code, 0 gives 2.0, which does not.
    int versionLow;
    // 0 is the delayed answer, -4 the on-demand one, 11 plain text.
    int rc;
    Marker marker;
  } cases[] = {
      {"browsing", "", 1, 10, 0, kBefore},
      {"browsing, marker at the end", "[Process Directories]\r\nUptodateStatusAddToEndOfLine=1\r\n", 1, 10, 0,
       kAfter},
      {"refresh", "[Process Directories]\r\nProcessDirsOnChangeDir=0\r\n", 2, 10, 0, kBefore},
      {"refresh without its switch", "[Process Directories]\r\nProcessDirsOnCtrlR=0\r\n", 2, 10, -4, kNone},
      {"on demand", "[Process Directories]\r\nProcessDirsOnChangeDir=0\r\n", 1, 10, -4, kNone},
      {"old host gets text", "[Process Directories]\r\nProcessDirsOnChangeDir=0\r\n", 1, 0, 11, kNone},
      {"plain text", "[Process Directories]\r\nProcessDirsOnChangeDir=0\r\nProcessDirsOnDemand=0\r\n", 1, 10, 11,
       kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartPlugin(c.ini);
    HostParams params{int32_t(sizeof(HostParams)), c.versionLow, 2, ""};
    SetDefaultParams(&params);
    Notify(c.state);
    const std::u16string age = FolderAge();
    Answer a = Ask(folder, kFieldAgeUpdateDirs, kFlagDelayIfSlow);
    EXPECT_EQ(a.rc, c.rc);
    const std::u16string marker = u"\u00B7 ";
    EXPECT_EQ(a.text, c.marker == kBefore ? marker + age : c.marker == kAfter ? age + marker : age);
    // Even the rows that answer -4 or 11 do not walk: flag 1 has already led DecideScan to Defer,
    // and only the code differs.
    EXPECT_EQ(g_scan.calls, 0);
    ShutDown();
  }
}

TEST_F(PipelineTest, OnDemandHostsOnlyGetOnDemandAnswers) {
  StartPlugin(nullptr);
  HostParams old{int32_t(sizeof(HostParams)), 0, 2, ""};
  SetDefaultParams(&old);
  Notify(kStateReadNewDir);
  // The folder is still walked; just the code falls back to the one for its text.
  EXPECT_EQ(AskInBackground(folder, kFieldAgeUpdateDirs).rc, kResultWideString);
  EXPECT_EQ(AskInBackground(folder, kFieldUpdateDirsOnly).rc, kResultFieldEmpty);  // empty text
}

TEST_F(PipelineTest, ItemThatCannotBeReadShowsNoDate) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  // The normal probe fails for a missing file, so the fallbacks supply attributes and time. The
  // dash is a text like any other, hence not the empty-field code.
  Answer a = AskInBackground(Path(L"missing.txt"), kFieldAge);
  EXPECT_EQ(a.rc, kResultWideString);
  EXPECT_EQ(a.text, u"\u2014");
  EXPECT_EQ(AskInBackground(Path(L"missing.txt"), kFieldType).rc, kResultFieldEmpty) << "unreadable attributes show no letters";
}

TEST_F(PipelineTest, FirstDisplayDelayAfterSortingByAge) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  GetDefaultSortOrder(kFieldAge);
  Answer a = Ask(file, kFieldAge, kFlagDelayIfSlow);
  EXPECT_EQ(a.rc, kResultDelayed);
  EXPECT_EQ(a.text, u"");
  // A file is never deferred for a scan, so a delayed code here could only come from the
  // first-display claim.
  EXPECT_EQ(Ask(file, kFieldAgeUpdateDirs, kFlagDelayIfSlow).rc, kResultWideString) << "once per kind";
  EXPECT_EQ(Ask(Path(L"sub"), kFieldAge, kFlagDelayIfSlow).rc, kResultWideString) << "only the first path";
  EXPECT_EQ(Ask(file, kFieldESize, kFlagDelayIfSlow).rc, kResultDelayed) << "the size column once";
  EXPECT_EQ(Ask(file, kFieldESize, kFlagDelayIfSlow).rc, kResultFloat);
}

// "Group Name" keeps "in no named group" in the cache as it keeps a name: a
// file outside every group is answered from the cache while browsing, and a
// group that a reload took away does not live on in the cache.
TEST_F(PipelineTest, GroupNameCachesNoGroupAndForgetsAGroupTakenAway) {
  const std::wstring ini = pluginDir / L"Kalimo.ini";
  // Kept apart from the groups so that the same options can be written back without them.
  // UseCacheForAttributes is needed for the group text to be stored at all.
  const char* options = "[Options]\r\nReloadIniOnCtrlR=1\r\nUseCacheForAttributes=1\r\n";
  StartPlugin((std::string(options) + "[FileGroups]\r\n01=.txt\r\n01_name=Docs\r\n").c_str());
  wintest::WriteFileBytes(files / L"plain.dat", "x");
  const std::u16string plain = Path(L"plain.dat");
  Notify(kStateReadNewDir);
  // Reads the slot directly, because the answered text is empty both for "@" and for a slot
  // without a group.
  auto groupText = [](const std::u16string& path) {
    auto slot = freshness::PeekSlot(freshness::ProcessDirCache().get(), path);
    return slot && (slot->Flags & freshness::kCacheGroupValid) ? slot->GroupText : u"(none)";
  };

  EXPECT_EQ(Ask(file, kFieldGroupName).text, u"Docs");
  Answer none = Ask(plain, kFieldGroupName);
  EXPECT_EQ(none.rc, kResultFieldEmpty);
  EXPECT_EQ(none.text, u"");
  EXPECT_EQ(groupText(plain), u"@");
  Answer cached = Ask(plain, kFieldGroupName);  // from the cache: the placeholder is never shown
  EXPECT_EQ(cached.rc, kResultFieldEmpty);
  EXPECT_EQ(cached.text, u"");

  // The group goes; the refresh reloads the settings and works the cells out again.
  wintest::WriteFileBytes(ini, options);
  Notify(kStateRefreshPressed);
  // Asked in the refresh context, this stores "@" over "Docs"; otherwise the browsing request that
  // follows could bring the old name back.
  EXPECT_EQ(Ask(file, kFieldGroupName).rc, kResultFieldEmpty);
  Notify(kStateReadNewDir);
  Answer after = Ask(file, kFieldGroupName);
  EXPECT_EQ(after.rc, kResultFieldEmpty);
  EXPECT_EQ(after.text, u"");
  EXPECT_EQ(groupText(file), u"@");
}

TEST_F(PipelineTest, LastCallTimeFollowsRequestsButNotAgeSort) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  daystamp::DayStamp t0 = Process().LastCallTime.load();
  // Without this step a wrongly stored time would equal `t0` and go unnoticed.
  ManualClock::Advance(1000);
  // The pipeline reads no clock for this field, so it has no time worth storing as the last call.
  Ask(file, kFieldAgeSort);
  EXPECT_EQ(Process().LastCallTime.load(), t0);
  Ask(file, kFieldType);
  EXPECT_GT(Process().LastCallTime.load(), t0);
}

}  // namespace
}  // namespace plugin
