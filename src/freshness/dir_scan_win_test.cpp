// The tree walk on real folder trees: what it writes, and, by snapshots of
// every item's times before and after, that it writes nothing else.
#include "freshness/dir_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "KalimoProcs/unix_side_win_test_util.h"
#include "KalimoProcs/win_test_support.h"
#include "freshness/date_journal_win.h"
#include "freshness/date_update.h"
#include "freshness/exclude_dirs.h"
#include "freshness/item_probes.h"

namespace freshness {
namespace {

using daystamp::DayStamp;
using wintest::ChangedItems;
using wintest::LongForm;
using wintest::SnapshotTree;
using wintest::TreeSnapshot;

constexpr double kNone = 1e9;  // an item whose times are left as made

struct Item {
  std::wstring path;  // relative to the test folder
  bool folder;
  double minutes;     // from the base time
};

struct Result {
  bool ok = false;
  int status = -1;
  DayStamp date = -1;
  int budget = 0;
};

struct WalkTest : ::testing::Test {
  wintest::TempDir dir;
  std::wstring root = dir.path.wstring();
  DayStamp base = 0;
  ScanContext context;
  int creationMode = 0;

  WalkTest() { calendar::Compose({2020, 5, 6, 12, 0, 0, 0}, base); }
  ~WalkTest() override {
    timesource::SetForTesting(nullptr);
    timesource::ManualClock::localOffset.reset();
  }
  // The clock a walk reads: a day after the base time.
  void ClockADayLater() {
    timesource::ManualClock::Use();
    timesource::ManualClock::now = base + 1;
  }

  DayStamp Min(double minutes) const { return base + minutes / 1440.0; }
  std::wstring At(const std::wstring& rel) const { return rel.empty() ? root : root + L"\\" + rel; }

  // Makes the items, then sets their times deepest first, so that making a
  // child does not move its folder's date afterwards.
  void Build(std::vector<Item> items) {
    for (const Item& i : items) {
      const std::wstring p = LongForm(At(i.path));
      const bool made = i.folder ? (wintest::MakeDir(p) || GetLastError() == ERROR_ALREADY_EXISTS)
                                 : wintest::WriteFileBytes(p, "x");
      ASSERT_TRUE(made) << i.path.c_str();
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.folder != b.folder) return !a.folder;
      return std::count(a.path.begin(), a.path.end(), L'\\') > std::count(b.path.begin(), b.path.end(), L'\\');
    });
    for (const Item& i : items) {
      if (i.minutes == kNone) continue;
      const int64_t t = DayStampToFileTime(Min(i.minutes));
      ASSERT_TRUE(wintest::SetFileTicks(LongForm(At(i.path)), t, t)) << i.path.c_str();
    }
  }

  DayStamp LastWrite(const std::wstring& rel) const {
    DayStamp c = 0, w = 0;
    uint32_t a = 0;
    EXPECT_TRUE(GetDirTimes(wintest::U(LongForm(At(rel))), c, w, a));
    return w;
  }

  Result Scan(const std::wstring& rel, int depth, int budget = -1) {
    Result r;
    r.budget = budget;
    r.ok = ScanDirTree(wintest::U(At(rel)), depth, r.budget, creationMode, r.date, r.status, false, context);
    return r;
  }
};

constexpr double kNear = 1.0 / 86400000.0;  // a millisecond

TEST_F(WalkTest, DepthDecidesHowFarDownDatesAreBroughtInLine) {
  const bool keepsCreation = wintest::KeepsCreationTimes(root);
  struct Case {
    const char* name;
    int depth;
    int status;
    double date;  // minutes from base
    std::set<std::wstring> written;
  } cases[] = {
      {"depth 0 reads nothing", 0, kScanSkipped, -1, {}},
      {"depth 1: a file two levels down does not count", 1, kScanNoChange, 0, {}},
      {"depth 2: the folder below and the top move", 2, kScanMovedLater, 60, {L"top\\sub", L"top"}},
      {"negative depth reads one level", -3, kScanNoChange, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build({{L"top", true, 0}, {L"top\\sub", true, 0}, {L"top\\sub\\deep.txt", false, 60}, {L"top\\a.txt", false, -30}});
    TreeSnapshot before = SnapshotTree(root);
    Result r = Scan(L"top", c.depth);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, c.status);
    if (c.date != -1) {
      EXPECT_NEAR(r.date, Min(c.date), kNear);
    }
    TreeSnapshot after = SnapshotTree(root);
    EXPECT_EQ(ChangedItems(before, after), c.written);
    for (const auto& w : c.written) {
      EXPECT_NEAR(FileTimeToDayStamp(after[w].lastWrite), Min(c.date), kNear);
      // Creation mode 0 never writes a creation time. Wine keeps none of its
      // own on Linux (it reports the last-write time), so this shows only
      // where the file system keeps one; the rule itself is tested natively.
      if (keepsCreation) {
        EXPECT_EQ(after[w].creation, before[w].creation);
      }
    }
    testsupport::RemoveTree(At(L"top"));
  }
}

// A walk that did not see everything may move a date later, never earlier:
// not when its own budget runs out, not when the budget runs out below it.
TEST_F(WalkTest, ABudgetThatRunsOutNeverMovesADateEarlier) {
  struct Case {
    const char* name;
    std::vector<Item> tree;
    int depth, budget;
    int status;
    std::set<std::wstring> written;
  } cases[] = {
      {"five older files, budget 3",
       {{L"top", true, 0}, {L"top\\1", false, -30}, {L"top\\2", false, -31}, {L"top\\3", false, -32},
        {L"top\\4", false, -33}, {L"top\\5", false, -34}},
       1, 3, kScanNoChange, {}},
      {"five newer files, budget 3",
       {{L"top", true, 0}, {L"top\\1", false, 10}, {L"top\\2", false, 11}, {L"top\\3", false, 12},
        {L"top\\4", false, 13}, {L"top\\5", false, 14}},
       1, 3, kScanMovedLater, {L"top"}},
      {"the budget runs out in the folder below",
       {{L"top", true, 0}, {L"top\\sub", true, -30}, {L"top\\sub\\1", false, -30}, {L"top\\sub\\2", false, -30},
        {L"top\\sub\\3", false, -30}},
       2, 3, kScanNoChange, {}},
      {"the same with the budget to see it all",
       {{L"top", true, 0}, {L"top\\sub", true, -30}, {L"top\\sub\\1", false, -30}, {L"top\\sub\\2", false, -30},
        {L"top\\sub\\3", false, -30}},
       2, -1, kScanMovedEarlier, {L"top"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.tree);
    TreeSnapshot before = SnapshotTree(root);
    Result r = Scan(L"top", c.depth, c.budget);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, c.status);
    TreeSnapshot after = SnapshotTree(root);
    EXPECT_EQ(ChangedItems(before, after), c.written);
    if (c.status == kScanMovedLater) {
      // Only what was seen counts: one of the first files, no later than the newest.
      EXPECT_GE(r.date, Min(10) - kNear);
      EXPECT_LE(r.date, Min(14) + kNear);
    }
    if (c.budget > 0) { EXPECT_EQ(r.budget, 0); }
    testsupport::RemoveTree(At(L"top"));
  }
}

struct StopAt {
  std::wstring folder;
  std::atomic<bool>* stop;
};

TEST_F(WalkTest, AStopRequestEndsTheWalkAtItsNextStep) {
  Build({{L"top", true, 0}, {L"top\\old.txt", false, -30}, {L"top\\sub", true, -40}, {L"top\\sub\\new.txt", false, 90}});
  std::atomic<bool> stop{false};
  StopAt at{At(L"top"), &stop};
  context.stop = &stop;
  context.afterListingArg = &at;
  // The host asks to stop once the top folder's entries are read.
  context.afterListing = [](void* arg, text::TextView folder) {
    auto* a = static_cast<StopAt*>(arg);
    if (folder == wintest::U(a->folder)) a->stop->store(true);
  };
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(L"top", 5);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, kScanNoChange) << "cut short with only older content seen: the date stays";
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{}) << "the subfolder was not walked";

  // A stop already set: nothing is examined at all.
  context.afterListing = nullptr;
  int budget = 10;
  DayStamp date = 0;
  int status = -1;
  EXPECT_TRUE(ScanDirTree(wintest::U(At(L"top")), 5, budget, 0, date, status, false, context));
  EXPECT_EQ(budget, 9) << "one step, refused";
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{});
}

TEST_F(WalkTest, DatesWithinTheMarginAndHeldFoldersStay) {
  Build({{L"near", true, 0}, {L"near\\a.txt", false, 0.8}, {L"held", true, 0}, {L"held\\a.txt", false, 30}});
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(L"near", 1);
  EXPECT_EQ(r.status, kScanNoChange);
  EXPECT_NEAR(r.date, Min(0), kNear);

  // Another program holds the folder open, even sharing everything.
  win::FileHandle holder(CreateFileW(At(L"held").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(holder);
  r = Scan(L"held", 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, kScanWriteFailed);
  EXPECT_NEAR(r.date, Min(30), kNear) << "the date that was to be written";
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{});
  holder.reset();
  EXPECT_EQ(Scan(L"held", 1).status, kScanMovedLater) << "the next walk tries again";
}

TEST_F(WalkTest, AFolderThatCannotBeReadFailsAndIsLeftAlone) {
  Build({{L"top", true, 0}});
  DayStamp date = 123;
  int budget = -1, status = -1;
  EXPECT_FALSE(ScanDirTree(wintest::U(At(L"missing")), 1, budget, 0, date, status, false, context));
  EXPECT_EQ(status, kScanNoChange);
  EXPECT_EQ(date, 123) << "the caller keeps its date";
}

struct Vanish {
  std::wstring parent, gone;
};

// A subfolder that vanishes between its parent's listing and its own walk
// ends that part: the sibling is still walked, and the parent, which no
// longer saw all of its content, does not move earlier.
TEST_F(WalkTest, AFolderThatVanishesMidWalkEndsThatPartCleanly) {
  Build({{L"top", true, 0}, {L"top\\gone", true, -50}, {L"top\\gone\\f.txt", false, -50}, {L"top\\kept", true, 0},
         {L"top\\kept\\f.txt", false, -30}});
  Vanish v{At(L"top"), At(L"top\\gone")};
  context.afterListingArg = &v;
  context.afterListing = [](void* arg, text::TextView folder) {
    auto* a = static_cast<Vanish*>(arg);
    if (folder == wintest::U(a->parent)) testsupport::RemoveTree(a->gone);
  };
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(L"top", 2);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, kScanNoChange);
  EXPECT_NEAR(r.date, Min(0), kNear);
  TreeSnapshot after = SnapshotTree(root);
  // The top folder changed when "gone" was removed from it, not by the walk.
  EXPECT_EQ(ChangedItems(before, after),
            (std::set<std::wstring>{L"top", L"top\\gone", L"top\\gone\\f.txt", L"top\\kept"}));
  EXPECT_GT(FileTimeToDayStamp(after[L"top"].lastWrite), Min(0));
  EXPECT_NEAR(FileTimeToDayStamp(after[L"top\\kept"].lastWrite), Min(-30), kNear);
}

// The folder being walked changes between its listing and its date update:
// the date worked out belongs to what the listing saw, so it is not
// written. Gone, there is nothing to write to and nothing is made again; a
// namesake made in its place, or an entry added meanwhile, keeps the times
// it has. Each reports "changed meanwhile" with the date the folder had (not
// "held open": nothing held it), is walked again next time, and leaves no
// journal line.
TEST_F(WalkTest, AFolderThatChangesBeforeItsDateIsWrittenIsLeftAlone) {
  enum Change { kRemoved, kReplaced, kEntryAdded };
  struct Case {
    const char* name;
    Change change;
  } cases[] = {{"removed", kRemoved},
               {"replaced by an empty namesake", kReplaced},
               {"a file made in it", kEntryAdded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build({{L"top", true, 0}, {L"top\\new.txt", false, 30}, {L"top\\sub", true, 10}});
    context.journalPath = wintest::U(At(L"Kalimo-dates.log"));
    struct Meanwhile {
      std::wstring folder;
      Change change;
      wintest::ItemState after;  // the folder's state once changed
    } meanwhile{At(L"top"), c.change, {}};
    context.afterListingArg = &meanwhile;
    context.afterListing = [](void* arg, text::TextView folder) {
      auto* m = static_cast<Meanwhile*>(arg);
      if (folder != wintest::U(m->folder)) return;
      if (m->change != kEntryAdded) testsupport::RemoveTree(m->folder);
      if (m->change == kReplaced) wintest::MakeDir(m->folder);
      if (m->change == kEntryAdded) wintest::WriteFileBytes(m->folder + L"\\added.txt", "x");
      wintest::ReadItem(m->folder, m->after);
    };
    Result r = Scan(L"top", 2);
    context.afterListing = nullptr;
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, kScanChangedMeanwhile);
    EXPECT_NEAR(r.date, Min(0), kNear) << "the date it had: nothing was written";
    wintest::ItemState now;
    if (c.change == kRemoved) {
      EXPECT_FALSE(wintest::ReadItem(At(L"top"), now)) << "made again";
    } else {
      ASSERT_TRUE(wintest::ReadItem(At(L"top"), now));
      EXPECT_EQ(now.lastWrite, meanwhile.after.lastWrite);
      EXPECT_EQ(now.creation, meanwhile.after.creation);
    }
    EXPECT_EQ(wintest::ReadFileBytes(At(L"Kalimo-dates.log")), "");
    testsupport::RemoveTree(At(L"top"));
    DeleteFileW(At(L"Kalimo-dates.log").c_str());
  }
}

TEST_F(WalkTest, ExcludedNamesAndPathFragments) {
  Build({{L"top", true, 0},
         {L"top\\TEMP", true, 120},
         {L"top\\TEMP\\t.txt", false, 130},
         {L"top\\Windows", true, 0},
         {L"top\\Windows\\WinSxS", true, 90},
         {L"top\\Windows\\WinSxS\\x", true, 95},
         {L"top\\Windows\\WinSxS\\x\\new.txt", false, 200}});
  ExcludeLists lists = ParseExcludeDirs(u"Temp;windows\\winsxs");
  context.excludes = &lists;
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(L"top", 4);
  EXPECT_EQ(r.status, kScanMovedLater);
  EXPECT_NEAR(r.date, Min(90), kNear) << "WinSxS's own date counts, its content and TEMP do not";
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), (std::set<std::wstring>{L"top", L"top\\Windows"}));
  EXPECT_EQ(Scan(L"top\\Windows\\WinSxS\\x", 1).status, kScanSkipped);
  EXPECT_EQ(Scan(L"top\\TEMP", 1).status, kScanSkipped) << "the folder asked for is excluded by its name";
}

// Names that only the long-path form reaches ("name." loses its dot
// otherwise), names outside the ANSI code page, and paths past 260
// characters, at the top and below it.
TEST_F(WalkTest, LongPathsAndNamesBeyondAnsiAreWalkedAndWritten) {
  const std::wstring a(120, L'a'), b = std::wstring(100, L'b') + L" \u0141\u00F3d\u017A \u65E5\u672C name.";
  const std::wstring top = a + L"\\" + b, deeper = top + L"\\" + std::wstring(60, L'c') + L" \u00E9t\u00E9.";
  ASSERT_GT(At(top).size(), 260u);
  Build({{a, true, kNone}, {top, true, 0}, {deeper, true, 0}, {deeper + L"\\f.txt", false, 45}});
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(top, 2);
  EXPECT_EQ(r.status, kScanMovedLater);
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), (std::set<std::wstring>{top, deeper}));

  // "x." and "x" side by side: the walk of "x." writes "x." only.
  Build({{L"x", true, 0}, {L"x.", true, 0}, {L"x.\\new.txt", false, 30}});
  before = SnapshotTree(root);
  EXPECT_EQ(Scan(L"x.", 1).status, kScanMovedLater);
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{L"x."});
}

// A link that points back up the tree or out of it is neither walked nor
// written: not the folder it points to, not the link itself.
TEST_F(WalkTest, LinksAreNeitherWalkedNorWritten) {
  Build({{L"top", true, 0}, {L"top\\f.txt", false, 0}, {L"outside", true, -300}, {L"outside\\new.txt", false, kNone}});
  // Content far newer than anything else: it would show at once if the walk went through the link.
  const int64_t farAhead = DayStampToFileTime(Min(600));
  ASSERT_TRUE(wintest::SetFileTicks(At(L"outside\\new.txt"), farAhead, farAhead));
  if (!wintest::MakeFolderLink(At(L"top\\loop"), At(L"top")) || !wintest::MakeFolderLink(At(L"top\\out"), At(L"outside")))
    GTEST_SKIP() << "no folder links on this machine";
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(L"top", 100);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.budget, -1);
  EXPECT_NE(r.status, kScanMovedLater) << "nothing behind a link counts";
  EXPECT_EQ(Scan(L"top\\out", 100).status, kScanSkipped) << "a link asked for itself";
  TreeSnapshot after = SnapshotTree(root);
  for (const auto& item : ChangedItems(before, after)) EXPECT_EQ(item, L"top") << "only the top may move";
  EXPECT_EQ(after[L"outside"], before[L"outside"]);
  EXPECT_EQ(after[L"top\\out"], before[L"top\\out"]);
  EXPECT_EQ(after[L"top\\loop"], before[L"top\\loop"]);
}

TEST_F(WalkTest, AClosedWriteGateWritesNothing) {
  Build({{L"top", true, 0}, {L"top\\new.txt", false, 30}});
  DateWriteGate gate;
  CloseDateWrites(gate);
  context.writeGate = &gate;
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(L"top", 1);
  EXPECT_EQ(r.status, kScanNoChange);
  EXPECT_NEAR(r.date, Min(0), kNear);
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{});
  OpenDateWrites(gate);
  EXPECT_EQ(Scan(L"top", 1).status, kScanMovedLater);
}

// What the search service says, as the walk hears it.
struct Service {
  static inline FolderAgeAnswer answer = FolderAgeAnswer::kNoService;
  static inline DayStamp date = 0;
  static inline int calls = 0;
  static FolderAgeAnswer Ask(text::TextView, bool notReparse, DayStamp& newest) {
    ++calls;
    EXPECT_TRUE(notReparse);
    newest = answer == FolderAgeAnswer::kAnswered ? date : 0;
    return answer;
  }
};

struct ListingCount {
  std::wstring folder;
  int count = 0;
  static void After(void* arg, text::TextView folder) {
    auto* c = static_cast<ListingCount*>(arg);
    if (folder == wintest::U(c->folder)) ++c->count;
  }
};

// The service answers for the whole tree, but an answer it kept, or an index
// that lags or leaves files out, can be older than what the folder holds:
// a folder is never dated before an item directly inside it. A service that
// is there but gives no usable answer leaves the walk to a listing that sees
// less than the service would: it may move the date later only.
TEST_F(WalkTest, TheServiceNeverDatesAFolderBeforeWhatItHolds) {
  ClockADayLater();
  constexpr double kOld = -90, kLater = 45;
  struct Case {
    const char* name;
    FolderAgeAnswer answer;
    double serviceMinutes;
    int budget;
    int status;
    double date;  // minutes, when the status reports one
    int listings;
    std::set<std::wstring> written;
  } cases[] = {
      {"a later answer moves the date without a listing", FolderAgeAnswer::kAnswered, kLater, -1, kScanMovedLater,
       kLater, 0, {L"top"}},
      {"an answer within the margin needs no listing", FolderAgeAnswer::kAnswered, 0.5, -1, kScanNoChange, 0, 0, {}},
      {"an older answer: the folder's own entries are read and the newer counts", FolderAgeAnswer::kAnswered, kOld,
       -1, kScanMovedEarlier, -30, 1, {L"top"}},
      {"the same listing cut short by the budget moves nothing", FolderAgeAnswer::kAnswered, kOld, 1, kScanNoChange, 0,
       1, {}},
      {"an answer after now plus the margin counts for nothing", FolderAgeAnswer::kAnswered, 1440 + 2, -1,
       kScanNoChange, 0, 1, {L"top\\sub"}},
      {"an answer before 1980 counts for nothing", FolderAgeAnswer::kAnswered, -60.0 * 24 * 365 * 50, -1,
       kScanNoChange, 0, 1, {L"top\\sub"}},
      {"a service without a usable answer: the listing moves later only", FolderAgeAnswer::kNoUsableAnswer, 0, -1,
       kScanNoChange, 0, 1, {L"top\\sub"}},
      {"no service: the plain walk", FolderAgeAnswer::kNoService, 0, -1, kScanMovedEarlier, -20, 1,
       {L"top", L"top\\sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // top holds a file half an hour older than itself and a folder that is
    // older still but holds something newer.
    Build({{L"top", true, 0}, {L"top\\f.txt", false, -30}, {L"top\\sub", true, -60},
           {L"top\\sub\\deep.txt", false, -20}});
    context.useEverything = true;
    context.folderAge = &Service::Ask;
    Service::answer = c.answer;
    Service::date = Min(c.serviceMinutes);
    Service::calls = 0;
    ListingCount listings{At(L"top")};
    context.afterListing = &ListingCount::After;
    context.afterListingArg = &listings;
    TreeSnapshot before = SnapshotTree(root);
    Result r = Scan(L"top", 2, c.budget);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Service::calls, 1);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NEAR(r.date, Min(c.date), kNear);
    EXPECT_EQ(listings.count, c.listings);
    TreeSnapshot after = SnapshotTree(root);
    EXPECT_EQ(ChangedItems(before, after), c.written) << wintest::DescribeChanges(before, after);
    testsupport::RemoveTree(At(L"top"));
  }
  context.useEverything = false;
  Service::calls = 0;
  Build({{L"top", true, 0}});
  Scan(L"top", 1);
  EXPECT_EQ(Service::calls, 0) << "UseEverything off";
}

// A date no file system can hold, or one later than now plus the margin,
// counts for nothing, whether a file's, a subfolder's own or one a folder
// below reports: one such item would carry its folder and every parent into
// the future.
TEST_F(WalkTest, ImpossibleDatesCountForNothing) {
  ClockADayLater();
  DayStamp y1975 = 0, y2099 = 0, y2150 = 0;
  calendar::Compose({1975, 1, 1, 0, 0, 0, 0}, y1975);
  calendar::Compose({2099, 1, 1, 0, 0, 0, 0}, y2099);
  calendar::Compose({2150, 1, 1, 0, 0, 0, 0}, y2150);
  const double day = 1440;
  struct Case {
    const char* name;
    std::wstring odd;  // the item with the odd date, below top
    bool folder;
    DayStamp date;
    int depth;
    int status;
    double moved;  // minutes
  } cases[] = {
      {"a file of 1975", L"f", false, y1975, 1, kScanMovedEarlier, -120},
      {"a file of 2150", L"f", false, y2150, 1, kScanMovedEarlier, -120},
      {"a file two minutes ahead of now", L"f", false, Min(day + 2), 1, kScanMovedEarlier, -120},
      {"a file within the margin of now counts", L"f", false, Min(day + 0.5), 1, kScanMovedLater, day + 0.5},
      {"a subfolder dated 2099", L"sub", true, y2099, 1, kScanMovedEarlier, -120},
      {"a subfolder dated 2099 that reports its own date", L"sub", true, y2099, 2, kScanMovedEarlier, -120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build({{L"top", true, 0}, {L"top\\old.txt", false, -120}, {L"top\\" + c.odd, c.folder, kNone}});
    const int64_t t = DayStampToFileTime(c.date);
    ASSERT_TRUE(wintest::SetFileTicks(At(L"top\\" + c.odd), t, t));
    ASSERT_TRUE(wintest::SetFileTicks(At(L"top"), DayStampToFileTime(Min(0)), DayStampToFileTime(Min(0))));
    Result r = Scan(L"top", c.depth);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NEAR(LastWrite(L"top"), Min(c.moved), kNear);
    testsupport::RemoveTree(At(L"top"));
  }
}

struct OffsetChange {
  std::wstring folder;
  static void After(void* arg, text::TextView folder) {
    if (folder == wintest::U(static_cast<OffsetChange*>(arg)->folder))
      timesource::ManualClock::localOffset = 3 * 36000000000LL;  // daylight saving begins, say
  }
};

// The UTC offset is taken once: a folder whose times are read after it
// changed, and the dates written, agree with the listing read before.
TEST_F(WalkTest, OneUtcOffsetServesTheWholeWalk) {
  ClockADayLater();
  timesource::ManualClock::localOffset = 36000000000LL;
  Build({{L"top", true, 0}, {L"top\\sub", true, 0}, {L"top\\sub\\new.txt", false, 30}, {L"top\\x", true, 0}});
  OffsetChange change{At(L"top")};
  context.afterListing = &OffsetChange::After;
  context.afterListingArg = &change;
  TreeSnapshot before = SnapshotTree(root);
  Result r = Scan(L"top", 2);
  EXPECT_EQ(r.status, kScanMovedLater);
  TreeSnapshot after = SnapshotTree(root);
  EXPECT_EQ(ChangedItems(before, after), (std::set<std::wstring>{L"top", L"top\\sub"}))
      << wintest::DescribeChanges(before, after);
  EXPECT_EQ(after[L"top\\sub"].lastWrite, before[L"top\\sub\\new.txt"].lastWrite);
  EXPECT_EQ(after[L"top"].lastWrite, before[L"top\\sub\\new.txt"].lastWrite);
}

// ExcludeDirs holds for the folder however the host spells its path.
TEST_F(WalkTest, ExclusionsHoldHoweverThePathIsSpelt) {
  Build({{L"top", true, 0}, {L"top\\Temp", true, 0}, {L"top\\Temp\\new.txt", false, 30}, {L"top\\data", true, 0},
         {L"top\\data\\cache", true, 0}, {L"top\\data\\cache\\x", true, 0}, {L"top\\data\\cache\\x\\new.txt", false, 30},
         {L"top\\A Long Folder Name", true, 0}, {L"top\\A Long Folder Name\\new.txt", false, 30}});
  ExcludeLists lists = ParseExcludeDirs(u"temp;data\\cache\\;a long folder name");
  context.excludes = &lists;
  wchar_t shortName[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(At(L"top\\A Long Folder Name").c_str(), shortName, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::wstring shortForm(shortName, n);
  ASSERT_EQ(shortForm.find(L"A Long Folder Name"), std::wstring::npos) << "no short name on this file system";
  const std::wstring spellings[] = {
      At(L"top\\Temp"), At(L"top\\Temp\\"), At(L"top\\Temp\\\\"), At(L"top/Temp"), At(L"top\\\\Temp"),
      L"\\\\?\\" + At(L"top\\Temp"), At(L"top\\data\\cache\\x"), At(L"top/data/cache/x/"), At(L"top\\data\\\\cache\\x"),
      shortForm, shortForm + L"\\",
  };
  TreeSnapshot before = SnapshotTree(root);
  for (const std::wstring& path : spellings) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    int budget = -1, status = -1;
    DayStamp date = -1;
    EXPECT_TRUE(ScanDirTree(wintest::U(path), 1, budget, 0, date, status, false, context));
    EXPECT_EQ(status, kScanSkipped);
  }
  EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{});
}

// A bare drive is its root, never the drive's current folder.
TEST_F(WalkTest, ABareDriveIsItsRoot) {
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  Build({{L"cwd", true, -600}});
  ASSERT_TRUE(SetCurrentDirectoryW(At(L"cwd").c_str()));
  const std::wstring drive = root.substr(0, 2);
  context.margin = 1e6;  // whatever it finds, nothing is written
  int budget = 5, status = -1;
  DayStamp date = 0;
  const bool ok = ScanDirTree(wintest::U(drive), 1, budget, 0, date, status, false, context);
  SetCurrentDirectoryW(saved);
  DayStamp c = 0, rootWrite = 0;
  uint32_t a = 0;
  ASSERT_TRUE(GetDirTimes(wintest::U(drive + L"\\"), c, rootWrite, a));
  EXPECT_TRUE(ok);
  EXPECT_EQ(status, kScanNoChange);
  EXPECT_EQ(date, rootWrite) << "the root's own date, not that of the current folder";
}

struct Faults {
  std::wstring folder;
  ListingFault fault;
  static ListingFault Of(void* arg, text::TextView folder) {
    auto* f = static_cast<Faults*>(arg);
    return folder == wintest::U(f->folder) ? f->fault : ListingFault::kNone;
  }
};

// A listing that fails, at its start or half way, leaves its folder's
// content unknown: the folder and every folder above it may move later only.
TEST_F(WalkTest, ListingsThatFailCutTheWalkShort) {
  struct Case {
    const char* name;
    std::wstring where;
    ListingFault fault;
    std::set<std::wstring> written;
  } cases[] = {
      {"top refuses its listing", L"top", ListingFault::kRefused, {}},
      {"top's listing ends early", L"top", ListingFault::kEndsEarly, {}},
      {"a subfolder refuses its listing", L"top\\sub", ListingFault::kRefused, {}},
      {"a subfolder's listing ends early", L"top\\sub", ListingFault::kEndsEarly, {}},
      {"nothing fails", L"", ListingFault::kNone, {L"top", L"top\\sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything is older than the folders: a whole walk moves both earlier.
    Build({{L"top", true, 0}, {L"top\\a.txt", false, -30}, {L"top\\sub", true, 0}, {L"top\\sub\\b.txt", false, -40},
           {L"top\\sub\\c.txt", false, -50}});
    Faults faults{At(c.where), c.fault};
    context.listingFault = &Faults::Of;
    context.hookArg = &faults;
    TreeSnapshot before = SnapshotTree(root);
    Result r = Scan(L"top", 2);
    EXPECT_TRUE(r.ok);
    TreeSnapshot after = SnapshotTree(root);
    EXPECT_EQ(ChangedItems(before, after), c.written) << wintest::DescribeChanges(before, after);
    testsupport::RemoveTree(At(L"top"));
  }
}

struct Handed {
  std::vector<std::pair<DayStamp, DayStamp>> dates;  // creation, last write
  static void Record(void* arg, text::TextView, DayStamp creation, DayStamp lastWrite) {
    static_cast<Handed*>(arg)->dates.push_back({creation, lastWrite});
  }
};

// What the walk hands the date writer under each TryToSaveCreationDate. The
// file system here may keep no creation time of its own (the creation time
// reads as the last-write time), so the writer's input is what is checked.
TEST_F(WalkTest, TheCreationDateRuleAsHandedToTheWriter) {
  struct Case {
    const char* name;
    int mode;
    double content;  // minutes; the folder says 0
    bool handed;
    bool markedCreation;
  } cases[] = {
      {"mode 0, later", 0, 30, true, false},  {"mode 0, earlier", 0, -30, true, false},
      {"mode 1, later", 1, 30, true, false},  {"mode 1: never below the creation date", 1, -30, false, false},
      {"mode 2, later", 2, 30, true, false},  {"mode 2: the creation date is kept and marked", 2, -30, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build({{L"top", true, 0}, {L"top\\f.txt", false, c.content}});
    DayStamp creation = 0, lastWrite = 0;
    uint32_t attributes = 0;
    ASSERT_TRUE(GetDirTimes(wintest::U(At(L"top")), creation, lastWrite, attributes));
    Handed handed;
    context.handedToWriter = &Handed::Record;
    context.hookArg = &handed;
    creationMode = c.mode;
    Result r = Scan(L"top", 1);
    ASSERT_EQ(handed.dates.size(), c.handed ? 1u : 0u);
    if (!c.handed) {
      EXPECT_EQ(r.status, kScanNoChange);
      EXPECT_NEAR(LastWrite(L"top"), Min(0), kNear);
    } else {
      const auto [c1, w1] = handed.dates[0];
      EXPECT_NEAR(w1, Min(c.content), kNear);
      EXPECT_NEAR(LastWrite(L"top"), Min(c.content), kNear);
      if (c.markedCreation) {
        EXPECT_TRUE(HasCreationMarker(c1));
        EXPECT_NEAR(c1, WithCreationMarker(creation), kNear);
      } else {
        EXPECT_EQ(c1, 0) << "the creation date is left as it is";
      }
    }
    testsupport::RemoveTree(At(L"top"));
  }
}

// A walk never writes a folder that lies on a drive kind its permissions
// refuse, judged by where the folder really is: here a folder on the network
// drive, reached through a link from another drive.
TEST_F(WalkTest, DrivePermissionsAreJudgedWhereTheFolderIs) {
  const std::wstring net = wintest::NetworkDriveRoot();
  if (net.empty()) {
    if (wintest::NetworkDriveExpected()) FAIL() << "the test scripts' network drive is missing";
    GTEST_SKIP() << "no network drive (scripts/lib.sh sets one up)";
  }
  const std::wstring share = net + L"kalimo-test-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(wintest::MakeDir(share));
  ASSERT_TRUE(wintest::MakeDir(share + L"\\top"));
  ASSERT_TRUE(wintest::WriteFileBytes(share + L"\\top\\new.txt", "x"));
  const int64_t old = DayStampToFileTime(Min(0)), recent = DayStampToFileTime(Min(30));
  ASSERT_TRUE(wintest::SetFileTicks(share + L"\\top\\new.txt", recent, recent));
  ASSERT_TRUE(wintest::SetFileTicks(share + L"\\top", old, old));
  ASSERT_TRUE(wintest::MakeFolderLink(At(L"link"), share));
  struct Case {
    const char* name;
    bool network;
    int status;
  } cases[] = {{"network drives refused", false, kScanSkipped}, {"network drives allowed", true, kScanMovedLater}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context.drives.network = c.network;
    const TreeSnapshot before = SnapshotTree(share);
    Result r = Scan(L"link\\top", 1);
    EXPECT_EQ(r.status, c.status);
    const TreeSnapshot after = SnapshotTree(share);
    EXPECT_EQ(ChangedItems(before, after).size(), c.network ? 1u : 0u) << wintest::DescribeChanges(before, after);
  }
  testsupport::RemoveTree(share);
}

// Both journal files, merged into one entry per folder.
std::vector<JournalEntry> JournalFolders(const std::wstring& journal) {
  const JournalFiles files = ReadJournalFiles(wintest::U(journal));
  std::vector<JournalEntry> lines = ParseJournal(files.older);
  for (auto& e : ParseJournal(files.current)) lines.push_back(std::move(e));
  return MergeJournal(lines);
}

// Each folder's line is in the journal when its date is written: at that
// moment the folder still has its old times. Afterwards the journal and the
// disk agree, to the tick.
TEST_F(WalkTest, EachWriteIsInTheJournalBeforeItHappens) {
  Build({{L"top", true, 0}, {L"top\\sub \u00E9", true, 0}, {L"top\\sub \u00E9\\new.txt", false, 30}});
  const std::wstring journal = At(L"Kalimo-dates.log");
  context.journalPath = wintest::U(journal);
  struct AtTheWrite {
    std::wstring journal;
    std::vector<JournalEntry> lastLine;     // the journal's last line
    std::vector<wintest::ItemState> disk;  // the folder's times
  } seen{journal, {}, {}};
  context.beforeDateWriteArg = &seen;
  context.beforeDateWrite = [](void* arg, text::TextView folder) {
    auto* s = static_cast<AtTheWrite*>(arg);
    const std::vector<JournalEntry> lines = ParseJournal(wintest::ReadFileBytes(s->journal));
    s->lastLine.push_back(lines.empty() ? JournalEntry{} : lines.back());
    s->disk.emplace_back();
    EXPECT_TRUE(wintest::ReadItem(wintest::Wd(folder), s->disk.back()));
  };
  TreeSnapshot before = SnapshotTree(root);
  ASSERT_EQ(Scan(L"top", 2).status, kScanMovedLater);
  TreeSnapshot after = SnapshotTree(root);
  const std::wstring names[] = {L"top\\sub \u00E9", L"top"};  // deepest first
  ASSERT_EQ(seen.lastLine.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen.lastLine[i].folder, wintest::U(At(names[i]))) << "its line is in the journal";
    EXPECT_EQ(seen.disk[i].lastWrite, before[names[i]].lastWrite) << "its date is not yet written";
    EXPECT_EQ(seen.lastLine[i].lastWriteBefore, before[names[i]].lastWrite);
    EXPECT_EQ(seen.lastLine[i].lastWriteAfter, after[names[i]].lastWrite);
  }
  std::set<std::wstring> changed = ChangedItems(before, after);
  changed.erase(L"Kalimo-dates.log");
  changed.erase(L"");  // the test folder, where the journal was made
  EXPECT_EQ(changed, (std::set<std::wstring>{names[0], names[1]}));
  const std::vector<JournalEntry> folders = JournalFolders(journal);
  ASSERT_EQ(folders.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(folders[i].folder, wintest::U(At(names[i])));
    EXPECT_EQ(folders[i].lastWriteBefore, before[names[i]].lastWrite);
    EXPECT_EQ(folders[i].creationBefore, before[names[i]].creation);
    EXPECT_EQ(folders[i].lastWriteAfter, after[names[i]].lastWrite);
    EXPECT_FALSE(WroteCreation(folders[i])) << "creation mode 0";
  }
}

// A journal that cannot take the line (held open by another program without
// sharing, read-only, its folder gone): the date is not written, and the
// walk reports the failed write.
TEST_F(WalkTest, ADateWhoseLineCannotBeWrittenIsNotWritten) {
  // A read-only journal or plugin folder cannot be made here (Wine's file
  // system as root); the end-to-end tests use a folder that refuses new files.
  struct Case {
    const char* name;
    const wchar_t* journal;
    bool exists, held;
  } cases[] = {
      {"held without sharing", L"Kalimo-dates.log", true, true},
      {"its folder gone", L"gone\\Kalimo-dates.log", false, false},
  };
  Build({{L"top", true, 0}, {L"top\\new.txt", false, 30}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring journal = At(c.journal);
    if (c.exists) { ASSERT_TRUE(wintest::WriteFileBytes(journal, std::string(kJournalHeader))); }
    win::FileHandle holder;
    if (c.held) holder.reset(CreateFileW(journal.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    context.journalPath = wintest::U(journal);
    TreeSnapshot before = SnapshotTree(root);
    Result r = Scan(L"top", 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, kScanWriteFailed);
    EXPECT_NEAR(r.date, Min(30), kNear) << "the date that was to be written";
    EXPECT_EQ(ChangedItems(before, SnapshotTree(root)), std::set<std::wstring>{});
    holder.reset();
    if (c.exists) {
      EXPECT_EQ(wintest::ReadFileBytes(journal), std::string(kJournalHeader));
      DeleteFileW(journal.c_str());
    }
  }
  context.journalPath.clear();
  EXPECT_EQ(Scan(L"top", 1).status, kScanMovedLater) << "without a journal (DateJournal=0) the date is written";
}

// An on-demand walk of 4,000 folders, every one of them moved, with a
// journal close to the size at which it is merged into the older file: the
// merge comes in the middle of the walk, and every folder's entry is kept,
// as are the entries that were there before. The folders form chains four
// deep over one new file each, so that the tree stays small to make.
TEST_F(WalkTest, AWalkOfFourThousandFoldersLosesNoEntry) {
  constexpr int kChains = 1000, kDeep = 4;
  const std::wstring journal = At(L"Kalimo-dates.log");
  std::string full(kJournalHeader);
  int others = 0;
  const size_t upTo = context.journalLimits.rotateBytes - 100 * 1024;
  while (full.size() < upTo)
    full += FormatJournalLine({u"C:\\elsewhere\\folder " + text::Decimal(others++), 1, 2, 1, 3}, 4);
  ASSERT_TRUE(wintest::WriteFileBytes(journal, full));
  context.journalPath = wintest::U(journal);

  std::vector<Item> items{{L"top", true, 0}};
  for (int i = 0; i < kChains; ++i) {
    std::wstring folder = L"top\\chain " + std::to_wstring(i);
    for (int d = 0; d < kDeep; ++d, folder += L"\\d") items.push_back({folder, true, 0});
    items.push_back({folder + L".txt", false, 30});
  }
  Build(items);
  ASSERT_EQ(Scan(L"top", 100).status, kScanMovedLater);

  EXPECT_NE(wintest::ReadFileBytes(At(L"Kalimo-dates.old.log")), "") << "merged during the walk";
  const std::vector<JournalEntry> folders = JournalFolders(journal);
  EXPECT_EQ(folders.size(), size_t(others + kChains * kDeep + 1));
  const int64_t before = DayStampToFileTime(Min(0)), moved = DayStampToFileTime(Min(30));
  const text::Text top = wintest::U(At(L"top"));
  size_t walked = 0;
  for (const JournalEntry& e : folders) {
    if (e.folder.rfind(top, 0) != 0) continue;
    ++walked;
    wintest::ItemState now;
    ASSERT_TRUE(wintest::ReadItem(wintest::Wd(e.folder), now));
    EXPECT_EQ(e.lastWriteBefore, before);
    EXPECT_EQ(e.lastWriteAfter, moved);
    EXPECT_EQ(now.lastWrite, moved) << text::ToUtf8(e.folder);
  }
  EXPECT_EQ(walked, size_t(kChains * kDeep + 1));
}

}  // namespace
}  // namespace freshness
