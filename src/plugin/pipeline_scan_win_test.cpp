// The freshness columns with the real tree walk, in-process: what the host
// sees, what lands on disk, and the host's stop and unload calls arriving
// from another thread while a walk runs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "KalimoProcs/unix_side_win_test_util.h"
#include "freshness/date_journal.h"
#include "freshness/dir_cache.h"
#include "freshness/item_probes.h"
#include "plugin/plugin_test_fixture_win.h"
#include "plugin/process_state.h"

namespace plugin {
namespace {

using plugintest::Answer;
using timesource::ManualClock;
using wintest::ChangedItems;
using wintest::SnapshotTree;
using wintest::TreeSnapshot;

int g_driveType = DRIVE_FIXED;
int FakeDriveType(text::TextView) { return g_driveType; }

struct FreshnessTest : plugintest::PluginFixture {
  daystamp::DayStamp base = 0;
  std::u16string folder;

  void SetUp() override {
    ManualClock::Use();
    g_driveType = DRIVE_FIXED;
    calendar::Compose({2020, 5, 6, 12, 0, 0, 0}, base);
    ManualClock::now = base + 3.0 / 24;  // ages in hours, so an hour's move shows
    // sub holds a file an hour newer than the folder's own date.
    ASSERT_TRUE(wintest::MakeDir(files / L"sub"));
    ASSERT_TRUE(wintest::WriteFileBytes(files / L"sub\\new.txt", "x"));
    SetTicks(L"sub\\new.txt", 60);
    SetTicks(L"sub", 0);
    folder = Path(L"sub");
  }
  void TearDown() override {
    SetFolderAgeForTesting(nullptr);
    PluginFixture::TearDown();
  }
  void SetTicks(const std::wstring& rel, double minutes) {
    const int64_t t = freshness::DayStampToFileTime(base + minutes / 1440.0);
    ASSERT_TRUE(wintest::SetFileTicks(files / rel, t, t));
  }
  daystamp::DayStamp LastWrite() const {
    daystamp::DayStamp c = 0, w = 0;
    uint32_t a = 0;
    EXPECT_TRUE(freshness::GetDirTimes(folder, c, w, a));
    return w;
  }
  static Answer AskInBackground(const std::u16string& path, int field, int flags = 0) {
    Answer a;
    std::thread t([&] { a = Ask(path, field, flags); });
    t.join();
    return a;
  }
  std::u16string FolderAge() { return Ask(folder, kFieldAge, kFlagDelayIfSlow).text; }
};

constexpr double kMs = 1.0 / 86400000.0;

TEST_F(FreshnessTest, TheFolderDateMovesToItsNewestContentAndTheColumnShowsIt) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  const std::u16string ownAge = FolderAge();
  // The parent's entry, stored before the walk, becomes stale by it.
  AskInBackground(wintest::U(files.path.wstring()), kFieldAgeUpdateDirs);
  ASSERT_NE(freshness::PeekSlot(freshness::ProcessDirCache().get(), wintest::U(files.path.wstring()))->FreshTime, 0);

  Answer first = Ask(folder, kFieldAgeUpdateDirs, kFlagDelayIfSlow);
  EXPECT_EQ(first.rc, kResultDelayed);
  EXPECT_EQ(first.text, u"\u00B7 " + ownAge);
  EXPECT_NEAR(LastWrite(), base, kMs) << "a delayed answer walks nothing";

  Answer later = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(later.rc, kResultOnDemand);
  EXPECT_NEAR(LastWrite(), base + 1.0 / 24, kMs);
  EXPECT_EQ(later.text, u"+ " + FolderAge());
  EXPECT_NE(later.text, u"+ " + ownAge);
  EXPECT_EQ(freshness::PeekSlot(freshness::ProcessDirCache().get(), wintest::U(files.path.wstring()))->FreshTime, 0);
}

// The host's stop call and its unload call come from another thread while
// the walk runs; the search-service question at the walk's start is where
// the test lets them in.
struct FromAnotherThread {
  static inline void (*call)() = nullptr;
  static freshness::FolderAgeAnswer Run(text::TextView, bool, daystamp::DayStamp&) {
    std::thread t(call);
    t.join();
    return freshness::FolderAgeAnswer::kNoService;  // the walk lists the folder itself
  }
};

TEST_F(FreshnessTest, AStopOrAnUnloadDuringTheWalkEndsItWithoutWriting) {
  struct Case {
    const char* name;
    void (*call)();
  } cases[] = {
      {"stop", [] { StopGetValueW(u"C:\\"); }},
      {"unload", [] { PluginUnloading(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartPlugin(nullptr);
    Notify(kStateReadNewDir);
    FromAnotherThread::call = c.call;
    SetFolderAgeForTesting(&FromAnotherThread::Run);
    const TreeSnapshot before = SnapshotTree(files.path.wstring());
    const std::u16string ownAge = FolderAge();
    Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
    EXPECT_EQ(a.text, ownAge) << "nothing seen, nothing changed";
    EXPECT_EQ(ChangedItems(before, SnapshotTree(files.path.wstring())), std::set<std::wstring>{});
    ShutDown();
  }
  // A request that arrives after the unload all the same walks, but writes nothing.
  SetFolderAgeForTesting(nullptr);
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  PluginUnloading();
  AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_NEAR(LastWrite(), base, kMs);
  ShutDown();
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_NEAR(LastWrite(), base + 1.0 / 24, kMs) << "without a stop the same walk moves the date";
}

TEST_F(FreshnessTest, TheDateJournalIsKeptUnlessTheSettingsSwitchItOff) {
  struct Case {
    const char* name;
    const char* ini;
    bool journal;
  } cases[] = {{"no settings file: the one written has no such key", nullptr, true},
               {"DateJournal=1", "[Process Directories]\r\nDateJournal=1\r\n", true},
               {"DateJournal=0", "[Process Directories]\r\nDateJournal=0\r\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetTicks(L"sub", 0);
    DeleteFileW((pluginDir / L"Kalimo-dates.log").c_str());
    DeleteFileW((pluginDir / L"Kalimo.ini").c_str());
    StartPlugin(c.ini);
    Notify(kStateReadNewDir);
    AskInBackground(folder, kFieldUpdateDirsOnly);
    EXPECT_NEAR(LastWrite(), base + 1.0 / 24, kMs);
    const std::string journal = wintest::ReadFileBytes(pluginDir / L"Kalimo-dates.log");
    std::vector<freshness::JournalEntry> lines = freshness::ParseJournal(journal);
    EXPECT_EQ(lines.size(), c.journal ? 1u : 0u);
    if (!lines.empty()) {
      EXPECT_EQ(lines[0].folder, folder);
    }
    ShutDown();
  }
}

// The host unloads the plugin while a date write is under way: the folder
// is open for its write and its line is in the journal. The unload waits
// for that write, the walk writes nothing more, nothing is written once the
// unload returned, and the journal and the disk agree.
struct HeldWrite {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool held = false;
  static inline std::atomic<bool> unloadReturned{false};
  static inline std::atomic<int> writes{0};
  static inline bool unloadReturnedWhileHeld = false;

  static void Reset() {
    held = false;
    unloadReturned = false;
    writes = 0;
    unloadReturnedWhileHeld = false;
  }
  static void AtTheWrite(void*, text::TextView) {
    if (writes++ > 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      held = true;
    }
    changed.notify_all();
    // Until the unload waits for this very write.
    while (!Process().dateWrites.closing) std::this_thread::yield();
    unloadReturnedWhileHeld = unloadReturned;
  }
  static bool Scan(text::TextView path, int depth, int& budget, int mode, daystamp::DayStamp& date, int& status,
                   bool nested, const freshness::ScanContext& context) {
    freshness::ScanContext withHook = context;
    withHook.beforeDateWrite = &AtTheWrite;
    return freshness::ScanDirTree(path, depth, budget, mode, date, status, nested, withHook);
  }
};

TEST_F(FreshnessTest, AnUnloadDuringADateWriteWaitsForItAndNothingIsWrittenAfter) {
  HeldWrite::Reset();
  // top holds five folders with a new file each; a walk two deep moves all six.
  ASSERT_TRUE(wintest::MakeDir(files / L"top"));
  for (int i = 0; i < 5; ++i) {
    const std::wstring sub = L"top\\s" + std::to_wstring(i);
    ASSERT_TRUE(wintest::MakeDir(files / sub));
    ASSERT_TRUE(wintest::WriteFileBytes(files / (sub + L"\\new.txt"), "x"));
    SetTicks(sub + L"\\new.txt", 60);
    SetTicks(sub, 0);
  }
  SetTicks(L"top", 0);
  const std::wstring top = files / L"top";
  const std::wstring journal = pluginDir / L"Kalimo-dates.log";
  StartPlugin("[Process Directories]\r\nDepthLevels=2\r\nOnDemandDepthLevels=2\r\n[Everything]\r\nUseEverything=0\r\n");
  SetScanForTesting(&HeldWrite::Scan);
  Notify(kStateReadNewDir);
  const TreeSnapshot before = SnapshotTree(top);

  std::thread walk([&] { Ask(wintest::U(top), kFieldUpdateDirsOnly); });
  {
    std::unique_lock<std::mutex> lock(HeldWrite::mutex);
    HeldWrite::changed.wait(lock, [] { return HeldWrite::held; });
  }
  // The write under way holds the gate that the unload must pass.
  const bool gateFree = Process().dateWrites.mutex.try_lock();
  if (gateFree) Process().dateWrites.mutex.unlock();
  EXPECT_FALSE(gateFree);
  TreeSnapshot atUnload;
  std::string journalAtUnload;
  std::thread unload([&] {
    PluginUnloading();
    HeldWrite::unloadReturned = true;
    atUnload = SnapshotTree(top);
    journalAtUnload = wintest::ReadFileBytes(journal);
  });
  unload.join();
  walk.join();

  EXPECT_FALSE(HeldWrite::unloadReturnedWhileHeld) << "the unload waited for the write under way";
  EXPECT_EQ(HeldWrite::writes, 1) << "the walk began no write after the unload";
  const std::set<std::wstring> written = ChangedItems(before, atUnload);
  EXPECT_EQ(written.size(), 1u) << "the write under way completed";
  EXPECT_EQ(ChangedItems(atUnload, SnapshotTree(top)), std::set<std::wstring>{}) << "nothing after the unload";
  EXPECT_EQ(wintest::ReadFileBytes(journal), journalAtUnload);
  // The journal names exactly the folder written, with its times before and after.
  const std::vector<freshness::JournalEntry> lines = freshness::MergeJournal(freshness::ParseJournal(journalAtUnload));
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(written.size(), 1u);
  const std::wstring rel = *written.begin();
  EXPECT_EQ(lines[0].folder, wintest::U(top + L"\\" + rel));
  EXPECT_EQ(lines[0].lastWriteBefore, before.at(rel).lastWrite);
  EXPECT_EQ(lines[0].lastWriteAfter, atUnload.at(rel).lastWrite);
}

TEST_F(FreshnessTest, AFolderHeldOpenShowsItIsLockedAndIsTriedAgain) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  const std::u16string ownAge = FolderAge();
  {
    win::FileHandle holder(CreateFileW((files / L"sub").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(holder);
    Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
    EXPECT_EQ(a.text.substr(0, 2), u"x ");
    EXPECT_NEAR(LastWrite(), base, kMs);
  }
  Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.text, u"+ " + FolderAge()) << "a locked folder's answer was not kept: the next request walks";
  EXPECT_NE(a.text, u"+ " + ownAge);
}

TEST_F(FreshnessTest, DrivePermissionsDecideWhetherTheFolderIsWalked) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  g_driveType = DRIVE_REMOTE;
  freshness::SetDriveTypeForTesting(&FakeDriveType);
  const std::u16string ownAge = FolderAge();
  Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.text, ownAge) << "AllowDriveNetwork is off: no walk, no marker";
  EXPECT_EQ(a.rc, kResultOnDemand);
  EXPECT_NEAR(LastWrite(), base, kMs);
  ManualClock::Advance(600);  // the host asks again after a pause: on demand, where network drives are allowed
  a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_NEAR(LastWrite(), base + 1.0 / 24, kMs);
  EXPECT_EQ(a.text, u"+ " + FolderAge());
}

// The off switch: with both depths 0 neither an ordinary nor an on-demand
// request writes a date; the on-demand one says the folder was skipped.
TEST_F(FreshnessTest, WithBothDepthsZeroNoRequestWritesADate) {
  StartPlugin("[Process Directories]\r\nDepthLevels=0\r\nOnDemandDepthLevels=0\r\n");
  Notify(kStateReadNewDir);
  const std::u16string ownAge = FolderAge();
  const TreeSnapshot before = SnapshotTree(files.path.wstring());
  struct Case {
    int field;
    std::u16string ordinary, onDemand;
  } cases[] = {{kFieldAgeUpdateDirs, ownAge, u"skip " + ownAge}, {kFieldUpdateDirsOnly, u"", u"skip "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(AskInBackground(folder, c.field).text, c.ordinary);
    ManualClock::Advance(600);  // asked again after a pause: on demand
    EXPECT_EQ(AskInBackground(folder, c.field).text, c.onDemand);
  }
  EXPECT_EQ(ChangedItems(before, SnapshotTree(files.path.wstring())), std::set<std::wstring>{});
}

// "Age" of a folder "a." beside a file "a": the folder's own date, not the
// file's (the ordinary path form drops the dot and reaches the file).
TEST_F(FreshnessTest, TheAgeOfAFolderNamedWithATrailingDotIsItsOwn) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  ASSERT_TRUE(wintest::WriteFileBytes(files / L"a", "x"));
  SetTicks(L"a", -120);
  const std::wstring dotted = L"\\\\?\\" + (files / L"a.");
  ASSERT_TRUE(CreateDirectoryW(dotted.c_str(), nullptr));
  const int64_t t = freshness::DayStampToFileTime(base);
  ASSERT_TRUE(wintest::SetFileTicks(dotted, t, t));
  const std::u16string folderAge = Ask(Path(L"a."), kFieldAge).text;
  EXPECT_EQ(folderAge, Ask(folder, kFieldAge).text) << "sub has the same date as a.";
  EXPECT_NE(folderAge, Ask(Path(L"a"), kFieldAge).text);
}

// The folder changes after its times were read (a file saved into it): the
// date worked out is not written, and the answer says neither "moved" nor
// "held open"; the next request walks again.
struct SaveIntoFolder {
  static inline std::wstring folder;
  static freshness::FolderAgeAnswer Run(text::TextView, bool, daystamp::DayStamp&) {
    wintest::WriteFileBytes(folder + L"\\saved.txt", "x");
    return freshness::FolderAgeAnswer::kNoService;
  }
};

TEST_F(FreshnessTest, AFolderThatChangesDuringTheWalkShowsNoMarkerAndIsWalkedAgain) {
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  const std::u16string ownAge = FolderAge();
  SaveIntoFolder::folder = files / L"sub";
  SetFolderAgeForTesting(&SaveIntoFolder::Run);
  const TreeSnapshot before = SnapshotTree(files / L"sub");
  Answer a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.text, ownAge) << "no marker: nothing was written, nothing held the folder";
  const TreeSnapshot after = SnapshotTree(files / L"sub");
  EXPECT_NE(after.at(L"").lastWrite, freshness::DayStampToFileTime(base + 1.0 / 24)) << "not written";
  SetFolderAgeForTesting(nullptr);
  a = AskInBackground(folder, kFieldAgeUpdateDirs);
  EXPECT_NE(a.text, ownAge) << "walked again, not answered from the cache";
}

// With the default settings network drives are not walked; a folder on one,
// reached through a link on another drive, is judged where it is.
TEST_F(FreshnessTest, DrivePermissionsFollowTheFolderToTheDriveItIsOn) {
  const std::wstring net = wintest::NetworkDriveRoot();
  if (net.empty()) {
    if (wintest::NetworkDriveExpected()) FAIL() << "the test scripts' network drive is missing";
    GTEST_SKIP() << "no network drive (scripts/lib.sh sets one up)";
  }
  const std::wstring share = net + L"kalimo-pipeline-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(wintest::MakeDir(share));
  ASSERT_TRUE(wintest::MakeDir(share + L"\\top"));
  ASSERT_TRUE(wintest::WriteFileBytes(share + L"\\top\\new.txt", "x"));
  const int64_t old = freshness::DayStampToFileTime(base), recent = freshness::DayStampToFileTime(base + 1.0 / 24);
  ASSERT_TRUE(wintest::SetFileTicks(share + L"\\top\\new.txt", recent, recent));
  ASSERT_TRUE(wintest::SetFileTicks(share + L"\\top", old, old));
  ASSERT_TRUE(wintest::MakeFolderLink(files / L"link", share));
  StartPlugin(nullptr);
  Notify(kStateReadNewDir);
  const std::u16string viaLink = Path(L"link\\top");
  const std::u16string ownAge = Ask(viaLink, kFieldAge, kFlagDelayIfSlow).text;
  const TreeSnapshot before = SnapshotTree(share);
  Answer a = AskInBackground(viaLink, kFieldAgeUpdateDirs);
  EXPECT_EQ(a.text, ownAge) << "AllowDriveNetwork is off: no walk, no marker";
  EXPECT_EQ(ChangedItems(before, SnapshotTree(share)), std::set<std::wstring>{});
  ManualClock::Advance(600);  // asked again after a pause: on demand, where network drives are allowed
  a = AskInBackground(viaLink, kFieldAgeUpdateDirs);
  EXPECT_EQ(ChangedItems(before, SnapshotTree(share)), std::set<std::wstring>{L"top"});
  EXPECT_EQ(a.text.substr(0, 2), u"+ ");
  testsupport::RemoveTree(share);
}

}  // namespace
}  // namespace plugin
