#include "EverythingIPC/ev_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_fake_service.h"
#include "KalimoProcs/locale_text.h"

namespace everything {
namespace {

using testing::BuildReply;
using testing::Fake;
using testing::FakeServiceTest;
using testing::FileTimeOfDay;
using testing::Messages;
using text::Text;

std::vector<std::string> Strings(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// ---------------------------------------------------------------- readiness

TEST(Readiness, VersionsFrom141) {
  struct Case {
    int32_t major, minor, revision;
    bool ok;
  } cases[] = {{1, 4, 1, true},  {1, 5, 0, true},  {2, 0, 0, true},  {1, 4, 0, false},
               {1, 3, 9, false}, {0, 9, 9, false}, {1, -1, 5, false}, {0, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.revision));
    EXPECT_EQ(VersionSupported(c.major, c.minor, c.revision), c.ok);
  }
}

using ReadinessTest = FakeServiceTest;

TEST_F(ReadinessTest, AsksTheServiceAndLogsWhatItFound) {
  struct Case {
    const char* name;
    void (*arrange)();
    bool ready;
    std::vector<std::string> lines;
  } cases[] = {
      {"ready", [] {}, true, Strings({"EverythingReady: hwnd=0x0000000000001234 version=1.4.1 db=loaded"})},
      {"database not loaded", [] { Fake().dbLoaded = false; }, false,
       Strings({"EverythingReady: hwnd=0x0000000000001234 version=1.4.1 db=not-loaded"})},
      {"no service window", [] { Fake().windows.clear(); }, false, Strings({"EverythingReady: IPC window not found"})},
      {"too old: no line", [] { Fake().minor = 3; }, false, {}},
      {"no answer in time counts as 0.0.0: no line", [] { Fake().statusAnswers = false; }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    LogOn();
    c.arrange();
    const uint64_t start = Now();
    EXPECT_EQ(EverythingReady(), c.ready);
    EXPECT_EQ(Messages(), c.lines);
    EXPECT_EQ(EvDeadline(), 0u);       // its own deadline is gone again
    EXPECT_LE(Now() - start, 300u);  // and it was kept
  }
}

TEST_F(ReadinessTest, FolderSizesIndexed) {
  LogOn();
  EXPECT_TRUE(EvFolderSizeIndexed());
  EXPECT_EQ(Fake().statusMessages.back(), (std::pair<uint64_t, int64_t>{411, 2}));
  Fake().sizesIndexed = false;
  EXPECT_FALSE(EvFolderSizeIndexed());
  Fake().windows.clear();
  EXPECT_FALSE(EvFolderSizeIndexed());
  EXPECT_EQ(Messages(), Strings({"EvFolderSizeIndexed=True", "EvFolderSizeIndexed=False", "EvFolderSizeIndexed=False"}));
}

TEST_F(ReadinessTest, KeyAndCanonicalForms) {
  struct Case {
    const char16_t* path;
    const char16_t* key;
  } keys[] = {
      {u"\\\\?\\UNC\\srv\\share\\x", u"\\\\srv\\share\\x"},
      {u"\\\\?\\C:\\a/b", u"C:\\a\\b"},
      {u"C:/a/b", u"C:\\a\\b"},
      {u"\\\\?\\Volume{1234}\\x", u"\\\\?\\Volume{1234}\\x"},
      {u"C:\\Mixed\\Case\\", u"C:\\Mixed\\Case\\"},
  };
  for (const Case& c : keys) {
    SCOPED_TRACE(text::ToUtf8(c.path));
    EXPECT_EQ(EvCacheKey(c.path), c.key);
  }

  Fake().finalPaths = {{u"\\\\?\\C:\\DATA\\x", u"\\\\?\\C:\\Data\\x"},
                       {u"\\\\?\\C:\\" + Text(300, u'l'), u"\\\\?\\C:\\" + Text(300, u'L')}};
  EXPECT_EQ(EvCanonicalPath(u"C:/DATA/x"), u"C:\\Data\\x");
  EXPECT_EQ(EvCanonicalPath(u"C:\\missing"), u"C:\\missing");
  EXPECT_EQ(EvCanonicalPath(u"C:\\" + Text(300, u'l')), u"C:\\" + Text(300, u'L'));  // opened by its long form
  EXPECT_EQ(EvCanonicalPath(u""), u"");
}

// Two children of C:\\d whose keys share a table slot.
std::pair<Text, Text> TwoChildrenSharingASlot() {
  std::vector<Text> bySlot(kEvTableSlots);
  for (int i = 0;; ++i) {
    Text child = u"C:\\d\\n" + text::Decimal(i);
    Text& other = bySlot[EvPathHash(child)];
    if (!other.empty()) return {other, child};
    other = child;
  }
}

// ---------------------------------------------------------------- folder sizes

class FolderSizeTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    // Panels list what `panel` holds below the asked parent; direct queries
    // answer from `direct`.
    Fake().answer = [this](const EvQuerySpec& q) {
      if (q.search.starts_with(u"folder: parent:")) {
        std::vector<testing::ReplyItemSpec> items;
        for (const auto& item : panel)
          if (localetext::Compare(text::TextView(item.name).substr(0, q.search.size() - 17),
                                  text::TextView(q.search).substr(16, q.search.size() - 17), true) == 0)
            items.push_back(item);
        return BuildReply(items, kSortNameAscending, 0, kRequestFullPath | kRequestSize);
      }
      return BuildReply(direct, kSortSizeDescending, 0, kRequestFullPath | kRequestSize);
    };
  }

 public:
  std::vector<testing::ReplyItemSpec> panel, direct;
};

TEST_F(FolderSizeTest, OnePanelQueryAnswersTheSiblings) {
  LogOn();
  panel = {{u"C:\\data\\a", 100}, {u"C:\\data\\b", 200}, {u"C:\\data\\a\\deep", 50},
           {u"C:\\data\\f.txt", 9, false}, {u"C:\\data\\gone", -1}};
  int64_t size = 0;
  ASSERT_TRUE(EvFolderSize(u"C:\\data\\a", size));
  EXPECT_EQ(size, 100);
  ASSERT_TRUE(EvFolderSize(u"C:\\data\\b", size));
  EXPECT_EQ(size, 200);
  EXPECT_EQ(Fake().QueryTexts(), std::vector<Text>{u"folder: parent:\"C:\\data\\\""});
  for (const char16_t* notStored : {u"C:\\data\\a\\deep", u"C:\\data\\f.txt", u"C:\\data\\gone"}) {
    SCOPED_TRACE(text::ToUtf8(notStored));
    EXPECT_FALSE(EvCachedFolderSize(notStored, size));
  }
  EXPECT_EQ(Messages(), Strings({"EvFolderSize: request=C:\\data\\a", "EverythingReady: hwnd=0x0000000000001234 version=1.4.1 db=loaded",
                                 "EvFolderSizeIndexed=True", "ESize panel: 5/5 items path=C:\\data\\",
                                 "EvFolderSize: request=C:\\data\\b"}));
}

// Siblings whose keys share a slot of the size table: the one stored last
// holds the slot, the batch still answers the other without a query of its
// own, for as long as the batch counts as recent.
TEST_F(FolderSizeTest, SiblingsSharingATableSlotCostNoQueryOfTheirOwn) {
  const auto [first, second] = TwoChildrenSharingASlot();
  panel = {{first, 10}, {second, 20}};
  direct = {{first, 99}, {second, 99}};
  int64_t size = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(EvFolderSize(first, size));
    EXPECT_EQ(size, 10);
    ASSERT_TRUE(EvFolderSize(second, size));
    EXPECT_EQ(size, 20);
  }
  EXPECT_EQ(Fake().QueryTexts(), std::vector<Text>{u"folder: parent:\"C:\\d\\\""});
  EXPECT_FALSE(EvCachedFolderSize(first, size)) << "the table itself keeps one key a slot";

  // The time to live ends the batch with the table: the next request asks
  // the service again.
  panel = {{first, 11}, {second, 21}};
  timesource::ManualClock::Advance(30000);
  ASSERT_TRUE(EvFolderSize(first, size));
  EXPECT_EQ(size, 11);
  EXPECT_EQ(Fake().QueryTexts().size(), 2u);
}

TEST_F(FolderSizeTest, DirectQueryTakesTheFolderWhoseFullNameMatches) {
  LogOn();
  Fake().finalPaths = {{u"\\\\?\\C:\\A\\X", u"\\\\?\\C:\\a\\x"}};
  direct = {{u"C:\\b\\x", 1}, {u"C:\\a\\x.txt", 5, false}, {u"C:\\A\\X", 2}};
  int64_t size = 0;
  ASSERT_TRUE(EvFolderSize(u"C:\\A\\X", size));
  EXPECT_EQ(size, 2);
  EXPECT_EQ(Fake().QueryTexts().back(), u"folder: wfn:\"x\" path:\"C:\\a\"");
  EXPECT_EQ(Messages().back(), "EvFolderSize: success bytes=2 canonical=C:\\a\\x");
  // Kept under the canonical path and under the path as the host wrote it.
  for (const char16_t* key : {u"C:\\a\\x", u"C:\\A\\X"}) {
    SCOPED_TRACE(text::ToUtf8(key));
    size = 0;
    EXPECT_TRUE(EvCachedFolderSize(key, size));
    EXPECT_EQ(size, 2);
  }
}

// The direct query's reply may list other folders of the same name. Only one
// that is the asked folder to the file system counts: spelt exactly as asked,
// else the same but for letter case; never one that only the user's locale
// calls equal.
TEST_F(FolderSizeTest, DirectQueryMatchesAsTheFileSystemDoes) {
  struct Case {
    const char* name;
    const char16_t* asked;
    std::vector<testing::ReplyItemSpec> reply;
    int64_t size;  // -1: not found
  } cases[] = {
      {"soft hyphen twin first", u"C:\\d\\x", {{u"C:\\d\\x\u00AD", 1}, {u"C:\\d\\x", 2}}, 2},
      {"sharp s for ss", u"C:\\d\\strasse", {{u"C:\\d\\stra\u00DFe", 1}, {u"C:\\d\\strasse", 2}}, 2},
      {"only a locale twin", u"C:\\d\\x", {{u"C:\\d\\x\u00AD", 1}}, -1},
      {"case twin first: the exact name wins", u"C:\\d\\x", {{u"C:\\d\\X", 1}, {u"C:\\d\\x", 2}}, 2},
      {"the service's letter case differs", u"C:\\d\\x", {{u"C:\\D\\X", 3}}, 3},
      {"the exact name has no size", u"C:\\d\\x", {{u"C:\\d\\X", 1}, {u"C:\\d\\x", -1}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    direct = c.reply;
    int64_t size = 0;
    EXPECT_EQ(EvFolderSize(c.asked, size), c.size >= 0);
    EXPECT_EQ(size, c.size >= 0 ? c.size : 0);
  }
}

// A reply taken just as the budget runs out: none of its items is read, so
// that reading a long reply never stretches the caller's time.
TEST_F(FolderSizeTest, NoItemIsReadOnceTheBudgetIsGone) {
  std::shared_ptr<EvState> state = CurrentState();
  direct = panel = {{u"C:\\d\\x", 7}};
  Fake().handOverMs = 300;
  EXPECT_EQ(Fake().queries.size(), 0u);
  std::lock_guard lock(state->busyLock);
  int64_t size = 0;
  EvDeadline() = Now() + 300;
  EXPECT_FALSE(EvQueryFolderSize(*state, u"C:\\d\\x", false, size));
  EXPECT_EQ(size, 0);
  EvDeadline() = Now() + 300;
  EvSizePanel(*state, u"C:\\d\\", u"", Generation());
  EXPECT_FALSE(EvCachedFolderSize(u"C:\\d\\x", size));
  Fake().answer = [](const EvQuerySpec&) {
    return BuildReply({{u"C:\\d\\x\\f", FileTimeOfDay(10), false}}, kSortDateModifiedDescending);
  };
  EvDeadline() = Now() + 300;
  EvAgePanel(*state, u"C:\\d\\", Generation());
  daystamp::DayStamp date = 0;
  EXPECT_FALSE(DateLookup(state->tables, u"C:\\d\\x", LookupClock(), date));
  EXPECT_EQ(Fake().queries.size(), 3u);
  EvDeadline() = 0;
}

TEST_F(FolderSizeTest, SiblingsUnderTheHostsFormOnlyWhenItsParentIsTheSameFolder) {
  // C:\link is a junction to D:\real; C:\j is a junction to D:\real\x itself.
  Fake().finalPaths = {{u"\\\\?\\C:\\link\\x", u"\\\\?\\D:\\real\\x"},
                       {u"\\\\?\\C:\\link", u"\\\\?\\D:\\real"},
                       {u"\\\\?\\C:\\j", u"\\\\?\\D:\\real\\x"}};
  panel = {{u"D:\\real\\x", 10}, {u"D:\\real\\y", 20}};
  int64_t size = 0;
  ASSERT_TRUE(EvFolderSize(u"C:\\link\\x", size));
  EXPECT_EQ(size, 10);
  EXPECT_EQ(Fake().QueryTexts(), std::vector<Text>{u"folder: parent:\"D:\\real\\\""});
  for (const char16_t* key : {u"D:\\real\\y", u"C:\\link\\y", u"C:\\link\\x"}) {
    SCOPED_TRACE(text::ToUtf8(key));
    EXPECT_TRUE(EvCachedFolderSize(key, size));
  }

  EvInvalidateCache();
  ASSERT_TRUE(EvFolderSize(u"C:\\j", size));
  EXPECT_EQ(size, 10);
  EXPECT_EQ(Fake().QueryTexts().back(), u"folder: parent:\"D:\\real\\\"");
  EXPECT_TRUE(EvCachedFolderSize(u"C:\\j", size));        // the requested key itself
  EXPECT_FALSE(EvCachedFolderSize(u"C:\\y", size));       // no alias for the junction's siblings
  EXPECT_TRUE(EvCachedFolderSize(u"D:\\real\\y", size));
}

TEST_F(FolderSizeTest, Refusals) {
  struct Case {
    const char* name;
    void (*arrange)(FolderSizeTest&);
    size_t queries;
  } cases[] = {
      {"sizes not indexed", [](FolderSizeTest&) { Fake().sizesIndexed = false; }, 0},
      {"service too old", [](FolderSizeTest&) { Fake().major = 0; }, 0},
      {"negative size", [](FolderSizeTest& t) { t.direct = {{u"C:\\d\\x", -1}}; }, 2},
      {"more than 16 items claimed",
       [](FolderSizeTest& t) { t.direct.assign(17, {u"C:\\d\\x", 1}); }, 2},
      {"only a file of that name", [](FolderSizeTest& t) { t.direct = {{u"C:\\d\\x", 1, false}}; }, 2},
      {"unloading", [](FolderSizeTest&) { EvBeginUnload(); }, 0},
      {"EverythingTimeoutMs 0", [](FolderSizeTest&) { Configure(0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange(*this);
    int64_t size = 5;
    EXPECT_FALSE(EvFolderSize(u"C:\\d\\x", size));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Fake().queries.size(), c.queries);
  }
}

TEST_F(FolderSizeTest, ARefreshDuringTheQueryAnswersButKeepsNothing) {
  direct = {{u"C:\\d\\x", 7}};
  Fake().duringQuery = [] {
    if (Fake().queries.size() == 2) EvInvalidateCache();
  };
  int64_t size = 0;
  ASSERT_TRUE(EvFolderSize(u"C:\\d\\x", size));
  EXPECT_EQ(size, 7);
  EXPECT_FALSE(EvCachedFolderSize(u"C:\\d\\x", size));
}

TEST_F(FolderSizeTest, ASlowServiceCostsNoMoreThanTheBudget) {
  panel = {{u"C:\\d\\x", 7}};
  direct = panel;
  Fake().queryCostMs = 1000;
  const uint64_t start = Now();
  int64_t size = 0;
  EXPECT_FALSE(EvFolderSize(u"C:\\d\\x", size));
  ASSERT_EQ(Fake().queries.size(), 2u);
  EXPECT_EQ(Fake().queries[0].remainingMs, 150u);  // the panel gets half
  EXPECT_EQ(Fake().queries[1].remainingMs, 150u);  // the direct query the rest
  EXPECT_EQ(Now() - start, 300u);
  EXPECT_EQ(EvDeadline(), 0u);
}

TEST_F(FolderSizeTest, WaitsForTheBusyLockNoLongerThanTheBudget) {
  std::shared_ptr<EvState> state = CurrentState();
  testing::Gate held, release;
  std::jthread other([&] {
    std::lock_guard lock(state->busyLock);
    held.Open();
    release.Wait();
  });
  held.Wait();
  int64_t size = 0;
  EXPECT_FALSE(EvFolderSize(u"C:\\d\\x", size));
  EXPECT_EQ(Fake().sleeps, 300);
  EXPECT_FALSE(EvFolderSizeQuick(u"C:\\d\\x", size));  // tried once, never waited for
  EXPECT_EQ(Fake().sleeps, 300);
  release.Open();
}

TEST_F(FolderSizeTest, ModuleEndWhileAQueryIsRunning) {
  direct = {{u"C:\\d\\x", 7}};
  testing::Gate inQuery, ended;
  Fake().duringQuery = [&] {
    inQuery.Open();
    ended.Wait();
  };
  bool found = true;
  std::jthread caller([&] {
    int64_t size = 0;
    found = EvFolderSize(u"C:\\d\\x", size);
  });
  inQuery.Wait();
  EvEndModule();  // the caller still holds the state it works on
  ended.Open();
  caller.join();
  EXPECT_FALSE(found);
  int64_t size = 0;
  EXPECT_FALSE(EvCachedFolderSize(u"C:\\d\\x", size));
}

// ---------------------------------------------------------------- quick sizes

class QuickSizeTest : public FolderSizeTest {
 protected:
  void SetUp() override {
    FolderSizeTest::SetUp();
    direct = {{u"C:\\d\\x", 7}, {u"C:\\d\\y", 8}};
  }
};

TEST_F(QuickSizeTest, SentOnlyWithinFiftyMilliseconds) {
  int64_t size = 0;
  ASSERT_TRUE(EvFolderSizeQuick(u"C:\\d\\x", size));
  EXPECT_EQ(size, 7);
  ASSERT_EQ(Fake().queries.size(), 1u);
  EXPECT_TRUE(Fake().queries[0].sentOnly);
  EXPECT_EQ(Fake().queries[0].remainingMs, 50u);
  EXPECT_EQ(Fake().statusMessages.size(), 1u);  // only the indexed question: no readiness, no panel
  EXPECT_EQ(EvDeadline(), 0u);
  EXPECT_TRUE(EvCachedFolderSize(u"C:\\d\\x", size));

  const size_t traffic = Fake().Traffic();
  ASSERT_TRUE(EvFolderSizeQuick(u"C:\\d\\x", size));  // from the cache
  EXPECT_EQ(Fake().Traffic(), traffic);

  Configure(20);
  ASSERT_TRUE(EvFolderSizeQuick(u"C:\\d\\y", size));
  EXPECT_EQ(Fake().queries.back().remainingMs, 20u);
}

TEST_F(QuickSizeTest, NoTrafficWhereItMustNotAsk) {
  Fake().driveTypes = {{u"E:\\", 2}};
  struct Case {
    const char* name;
    const char16_t* path;
    uint64_t deadline;
  } cases[] = {
      {"drive root", u"C:\\", 0},
      {"UNC path", u"\\\\srv\\share\\x", 0},
      {"removable drive", u"E:\\x", 0},
      {"relative path", u"x\\y", 0},
      {"inside another operation of this thread", u"C:\\d\\x", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvDeadline() = c.deadline ? Now() + 300 : 0;
    int64_t size = 0;
    EXPECT_FALSE(EvFolderSizeQuick(c.path, size));
    EXPECT_EQ(Fake().Traffic(), 0u);
  }
}

TEST_F(QuickSizeTest, ATimeOutSilencesTheQuickPathForASecond) {
  Fake().queryCostMs = 60;
  int64_t size = 0;
  EXPECT_FALSE(EvFolderSizeQuick(u"C:\\d\\x", size));
  EXPECT_EQ(Fake().queries.size(), 1u);
  Fake().queryCostMs = 1;
  timesource::ManualClock::Advance(999);  // 999 ms after the time-out
  const size_t traffic = Fake().Traffic();
  EXPECT_FALSE(EvFolderSizeQuick(u"C:\\d\\y", size));
  EXPECT_EQ(Fake().Traffic(), traffic);
  timesource::ManualClock::Advance(1);
  EXPECT_TRUE(EvFolderSizeQuick(u"C:\\d\\y", size));
}

TEST_F(QuickSizeTest, ItsStoreIsDroppedWhileTheSizeTableIsBusy) {
  std::shared_ptr<EvState> state = CurrentState();
  testing::Gate held, release;
  std::jthread other([&] {
    std::lock_guard lock(state->sizeLock);
    held.Open();
    release.Wait();
  });
  held.Wait();
  int64_t size = 0;
  EXPECT_FALSE(EvCachedFolderSize(u"C:\\d\\x", size));  // a busy table reads as a miss
  ASSERT_TRUE(EvFolderSizeQuick(u"C:\\d\\x", size));
  EXPECT_EQ(size, 7);
  release.Open();
  other.join();
  EXPECT_FALSE(EvCachedFolderSize(u"C:\\d\\x", size));  // asked again next time
}

TEST_F(QuickSizeTest, ARefreshDuringTheQueryAnswersFalse) {
  Fake().duringQuery = [] { EvInvalidateCache(); };
  int64_t size = 0;
  EXPECT_FALSE(EvFolderSizeQuick(u"C:\\d\\x", size));
  EXPECT_EQ(size, 0);
}

// ---------------------------------------------------------------- folder dates

struct IndexItem {
  Text path;
  double day;  // modification date; <= 0 written as that file time
};

// Answers date queries as the service does: items whose full path starts
// with the quoted folder, minus the excluded ones, newest first.
std::vector<uint8_t> AnswerFromIndex(std::vector<IndexItem> index, const EvQuerySpec& q) {
  std::vector<Text> quoted;
  for (size_t at = q.search.find(u'"'); at != Text::npos; at = q.search.find(u'"', at)) {
    size_t end = q.search.find(u'"', at + 1);
    quoted.push_back(q.search.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  auto under = [](const Text& path, const Text& folder) {
    return path.size() > folder.size() && text::EqualsAsciiNoCase(path.substr(0, folder.size()), folder);
  };
  std::vector<IndexItem> hits;
  for (const IndexItem& item : index) {
    if (!under(item.path, quoted[0])) continue;
    if (std::any_of(quoted.begin() + 1, quoted.end(), [&](const Text& ex) { return under(item.path, ex); })) continue;
    hits.push_back(item);
  }
  // Newest first; an item without a date (0 or below) comes first here, so
  // that the client must pass over it.
  auto order = [](const IndexItem& i) { return i.day > 0 ? i.day : 1e300; };
  std::stable_sort(hits.begin(), hits.end(), [&](const IndexItem& a, const IndexItem& b) { return order(a) > order(b); });
  const uint32_t total = uint32_t(hits.size());
  if (hits.size() > q.maxResults) hits.resize(q.maxResults);
  auto fileTime = [](double day) { return day <= 0 ? int64_t(day) : FileTimeOfDay(day); };
  std::vector<testing::ReplyItemSpec> items;
  for (const IndexItem& h : hits) items.push_back({h.path, fileTime(h.day), false});
  std::vector<uint8_t> reply = BuildReply(items, kSortDateModifiedDescending, total);
  if (total == 0) reply = BuildReply({}, kSortDateModifiedDescending, 0);
  return reply;
}

class FolderAgeTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    Fake().answer = [this](const EvQuerySpec& q) { return AnswerFromIndex(index, q); };
  }
  bool Age(text::TextView path, double& day, bool alias = true) { return EvFolderAge(path, alias, day); }
  size_t Panels() const {
    return size_t(std::count_if(Fake().queries.begin(), Fake().queries.end(),
                                [](const auto& q) { return q.request.query.maxResults == kPanelMaxResults; }));
  }
  std::vector<IndexItem> index;
};

TEST_F(FolderAgeTest, OnePanelGivesEveryChildTheNewestDateBelowIt) {
  LogOn();
  index = {{u"C:\\data\\newest-file.txt", 500},  // lies in the parent: counts for no child
           {u"C:\\data\\a\\x\\y\\deep.txt", 400},
           {u"C:\\data\\b\\b.txt", 300},
           {u"C:\\data\\a\\a.txt", 200},
           {u"C:\\data\\b", 450}};  // a child's own date does not take part
  double day = 0;
  ASSERT_TRUE(Age(u"C:\\data\\a", day));
  EXPECT_DOUBLE_EQ(day, 400);
  ASSERT_TRUE(Age(u"C:\\data\\b", day));
  EXPECT_DOUBLE_EQ(day, 300);
  EXPECT_EQ(Fake().QueryTexts(), std::vector<Text>{u"\"C:\\data\\\""});
  EXPECT_EQ(Messages(), Strings({"EverythingReady: hwnd=0x0000000000001234 version=1.4.1 db=loaded",
                                 "Age panel start: C:\\data\\",
                                 "Age panel: pass=1 covered=2 items=5/5 path=C:\\data\\"}));

  // An empty folder: no item below it, no date.
  EXPECT_FALSE(Age(u"C:\\data\\empty", day));
  EXPECT_EQ(day, 0);
  EXPECT_EQ(Fake().QueryTexts().back(), u"\"C:\\data\\empty\\\"");
  EXPECT_EQ(Messages().back(), "Age single: C:\\data\\empty");
}

TEST_F(FolderAgeTest, LaterPassesExcludeTheChildrenAlreadyCovered) {
  for (int i = 0; i < 4100; ++i) index.push_back({u"C:\\p\\big\\f" + text::Decimal(i), 1000.0 - i * 0.01});
  index.push_back({u"C:\\p\\small\\f", 100});
  index.push_back({u"C:\\p\\zero\\new", 0});  // no date: ignored, the older item counts
  index.push_back({u"C:\\p\\zero\\old", 50});
  double day = 0;
  ASSERT_TRUE(Age(u"C:\\p\\big", day));
  EXPECT_DOUBLE_EQ(day, 1000);
  ASSERT_TRUE(Age(u"C:\\p\\small", day));
  EXPECT_DOUBLE_EQ(day, 100);
  ASSERT_TRUE(Age(u"C:\\p\\zero", day));
  EXPECT_DOUBLE_EQ(day, 50);
  EXPECT_EQ(Fake().QueryTexts(), (std::vector<Text>{u"\"C:\\p\\\"", u"\"C:\\p\\\" !<\"C:\\p\\big\\\">"}));
}

TEST_F(FolderAgeTest, ABatchEndsAfterEightPasses) {
  // Every pass shows one more child of a parent too big to be seen whole.
  Fake().answer = [](const EvQuerySpec& q) {
    if (q.maxResults == 1) return BuildReply({}, kSortDateModifiedDescending);
    const Text child = u"C:\\p\\c" + text::Decimal(long(std::count(q.search.begin(), q.search.end(), u'|')) +
                                                   (q.search.find(u'<') == Text::npos ? 0 : 1));
    return BuildReply({{child + u"\\f", FileTimeOfDay(10)}}, kSortDateModifiedDescending, 100000);
  };
  double day = 0;
  for (int call = 1; call <= 9; ++call) {
    SCOPED_TRACE(call);
    EXPECT_FALSE(Age(u"C:\\p\\never", day));
    EXPECT_EQ(Panels(), size_t(std::min(call, 8)));
  }
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Age(u"C:\\p\\c" + text::Decimal(i), day));
}

TEST_F(FolderAgeTest, BatchClosers) {
  struct Case {
    const char* name;
    std::vector<uint8_t> (*panel)();
  } cases[] = {
      {"no new child in the pass", [] { return BuildReply({{u"C:\\p\\file", FileTimeOfDay(9)}}, 14, 99); }},
      {"reply not sorted by date", [] { return BuildReply({{u"C:\\p\\a\\f", FileTimeOfDay(9)}}, 1, 99); }},
      {"more than 4096 items claimed", [] {
         auto r = BuildReply({{u"C:\\p\\a\\f", FileTimeOfDay(9)}}, 14, 99999);
         testing::Put32At(r, 4, 4097);
         return r;
       }},
      {"no reply", [] { return std::vector<uint8_t>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    static std::vector<uint8_t> (*current)();
    current = c.panel;
    Fake().answer = [](const EvQuerySpec& q) {
      return q.maxResults == 1 ? BuildReply({{u"C:\\p\\x\\f", FileTimeOfDay(5)}}, kSortDateModifiedDescending)
                               : current();
    };
    double day = 0;
    ASSERT_TRUE(Age(u"C:\\p\\x", day));  // the single query still answers
    EXPECT_DOUBLE_EQ(day, 5);
    EXPECT_FALSE(Age(u"C:\\p\\y", day)) << "the answer names another folder";
    EXPECT_EQ(Panels(), 1u);  // the second folder ran no further pass
  }
}

TEST_F(FolderAgeTest, TheExclusionListStopsGrowingAt8192Units) {
  // Five children with names of 2000 units: the fifth term no longer fits.
  for (int i = 0; i < 5; ++i)
    index.push_back({u"C:\\p\\" + Text(2000, char16_t(u'a' + i)) + u"\\f", 100.0 - i});
  Fake().answer = [this](const EvQuerySpec& q) {
    std::vector<uint8_t> r = AnswerFromIndex(index, q);
    if (q.maxResults > 1) testing::Put32At(r, 0, 99999);  // as if there were many more
    return r;
  };
  double day = 0;
  ASSERT_TRUE(Age(u"C:\\p\\" + Text(2000, u'a'), day));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(Age(u"C:\\p\\" + Text(2000, char16_t(u'a' + i)), day));  // still stored
  EXPECT_EQ(Panels(), 1u);
  EXPECT_FALSE(Age(u"C:\\p\\other", day));  // the batch is closed: no second pass
  EXPECT_EQ(Panels(), 1u);
}

TEST_F(FolderAgeTest, OnlyTheFirstItemBelowAChildCountsEvenWhenItsSlotWasTaken) {
  // Two children whose keys share a date table slot.
  const auto [first, second] = TwoChildrenSharingASlot();
  index = {{first + u"\\new", 100}, {second + u"\\f", 90}, {first + u"\\old", 80}};
  double day = 0;
  ASSERT_TRUE(Age(first, day));
  EXPECT_DOUBLE_EQ(day, 100);  // not the older item met after the other child took the slot
  ASSERT_TRUE(Age(second, day));
  EXPECT_DOUBLE_EQ(day, 90);
  EXPECT_EQ(Fake().QueryTexts(),
            (std::vector<Text>{u"\"C:\\d\\\"", u"\"" + first + u"\\\"", u"\"" + second + u"\\\""}));
}

TEST_F(FolderAgeTest, HostsFormOnlyWithTheAliasSwitch) {
  index = {{u"C:\\data\\a\\f", 70}};
  Fake().finalPaths = {{u"\\\\?\\C:\\DATA\\A", u"\\\\?\\C:\\data\\a"}};
  double day = 0;
  ASSERT_TRUE(Age(u"C:\\DATA\\A", day, false));
  // Make the host's form its own canonical form and take the service away:
  // only a value stored under that form could answer now.
  Fake().finalPaths.clear();
  Fake().windows.clear();
  EXPECT_FALSE(Age(u"C:\\DATA\\A", day, true));

  Fake() = testing::FakeService{};
  Fake().answer = [this](const EvQuerySpec& q) { return AnswerFromIndex(index, q); };
  Fake().finalPaths = {{u"\\\\?\\C:\\DATA\\A", u"\\\\?\\C:\\data\\a"}};
  EvInvalidateCache();
  ASSERT_TRUE(Age(u"C:\\DATA\\A", day, true));
  Fake().finalPaths.clear();
  Fake().windows.clear();
  ASSERT_TRUE(Age(u"C:\\DATA\\A", day, true));
  EXPECT_DOUBLE_EQ(day, 70);
}

// The service matches without regard to case; on a folder that tells case
// apart, "A\\sub" is another folder than "a\\sub", and its newer items must
// not date "a\\sub": not through the panel over the parent, not through the
// single query.
TEST_F(FolderAgeTest, ANamesakeDifferingInCaseGivesNoDate) {
  index = {{u"C:\\x\\A\\sub\\new", 500}, {u"C:\\x\\a\\sub\\old", 100}, {u"C:\\x\\A\\only\\f", 300}};
  double day = 0;
  ASSERT_TRUE(Age(u"C:\\x\\a\\sub", day));
  EXPECT_DOUBLE_EQ(day, 100);
  EXPECT_EQ(Fake().QueryTexts(), std::vector<Text>{u"\"C:\\x\\a\\\""}) << "from the panel";

  // Nothing below "a\\only" but its namesake's item: the single query's
  // answer names the other folder.
  EXPECT_EQ(EvFolderAgeAnswer(u"C:\\x\\a\\only", true, day), EvAgeAnswer::NoAnswer);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(Fake().QueryTexts().back(), u"\"C:\\x\\a\\only\\\"");
  EXPECT_EQ(Fake().queries.back().request.query.requestFlags, kRequestFullPath | kRequestDateModified);
}

// Whoever stands in for the service must know whether one was there: an
// answer, a service that gave none, or no service window at all.
TEST_F(FolderAgeTest, WithoutADateItTellsWhetherAServiceWasThere) {
  index = {{u"C:\\p\\a\\f", 10}};
  struct Case {
    const char* name;
    void (*arrange)();
    const char16_t* folder;
    EvAgeAnswer answer;
  } cases[] = {
      {"answered", [] {}, u"C:\\p\\a", EvAgeAnswer::Answered},
      {"nothing below the folder", [] {}, u"C:\\p\\empty", EvAgeAnswer::NoAnswer},
      {"database not loaded", [] { Fake().dbLoaded = false; }, u"C:\\p\\a", EvAgeAnswer::NoAnswer},
      {"too old", [] { Fake().minor = 3; }, u"C:\\p\\a", EvAgeAnswer::NoAnswer},
      {"slower than the budget", [] { Fake().queryCostMs = 1000; }, u"C:\\p\\a", EvAgeAnswer::NoAnswer},
      {"unloading", [] { EvBeginUnload(); }, u"C:\\p\\a", EvAgeAnswer::NoAnswer},
      {"no service window", [] { Fake().windows.clear(); }, u"C:\\p\\a", EvAgeAnswer::NoService},
      {"no window, unloading", [] { Fake().windows.clear(); EvBeginUnload(); }, u"C:\\p\\a", EvAgeAnswer::NoService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange();
    double day = -1;
    EXPECT_EQ(EvFolderAgeAnswer(c.folder, true, day), c.answer);
    EXPECT_EQ(day, c.answer == EvAgeAnswer::Answered ? 10 : 0);
  }
}

// Without a service, a panel of folders asks the system for its window once,
// and no folder is opened for its final path. A service started meanwhile is
// found at the host's next notification, or a second after the look that
// found none, whichever comes first.
TEST_F(FolderAgeTest, NoServiceWindowIsRememberedUntilTheNextNotificationOrASecond) {
  index = {{u"C:\\p\\a\\f", 10}};
  struct Case {
    const char* name;
    void (*meanwhile)();
    EvAgeAnswer answer;
  } cases[] = {
      {"just before the second is up", [] { timesource::ManualClock::Advance(kMissingServiceMemoryMs - 1); },
       EvAgeAnswer::NoService},
      {"a second later", [] { timesource::ManualClock::Advance(kMissingServiceMemoryMs); }, EvAgeAnswer::Answered},
      {"a notification", [] { EvForgetMissingService(); }, EvAgeAnswer::Answered},
      {"a refresh", [] { EvInvalidateCache(); }, EvAgeAnswer::Answered},
      {"new settings", [] { Configure(300); }, EvAgeAnswer::Answered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Fake().windows.clear();
    double day = -1;
    for (const char16_t* folder : {u"C:\\p\\a", u"C:\\p\\b", u"C:\\p\\c"})
      EXPECT_EQ(EvFolderAgeAnswer(folder, true, day), EvAgeAnswer::NoService);
    EXPECT_EQ(Fake().windowLookups, 2) << "the default class and the test releases' class, once";
    EXPECT_EQ(Fake().finalPathCalls, 0);

    Fake().windows = {{kServiceClass, 0x1234}};  // the service starts
    c.meanwhile();
    EXPECT_EQ(EvFolderAgeAnswer(u"C:\\p\\a", true, day), c.answer);
  }
}

TEST_F(FolderAgeTest, ARefreshDuringThePanelLeavesNothingToServe) {
  index = {{u"C:\\p\\a\\f", 10}, {u"C:\\p\\b\\f", 20}};
  Fake().duringQuery = [] {
    if (Fake().queries.size() == 1) EvInvalidateCache();
  };
  double day = 0;
  ASSERT_TRUE(Age(u"C:\\p\\a", day));  // by its single query
  EXPECT_EQ(Fake().queries.size(), 2u);
  ASSERT_TRUE(Age(u"C:\\p\\b", day));
  EXPECT_DOUBLE_EQ(day, 20);
  EXPECT_EQ(Fake().queries.size(), 3u);  // a new batch: nothing of the old one was served
}

TEST_F(FolderAgeTest, ASlowServiceCostsNoMoreThanTheBudget) {
  index = {{u"C:\\p\\a\\f", 10}};
  Fake().queryCostMs = 1000;
  const uint64_t start = Now();
  double day = 0;
  EXPECT_FALSE(Age(u"C:\\p\\a", day));
  ASSERT_EQ(Fake().queries.size(), 2u);
  EXPECT_EQ(Fake().queries[0].remainingMs, 150u);
  EXPECT_EQ(Fake().queries[1].remainingMs, 150u);
  EXPECT_EQ(Now() - start, 300u);
}

TEST_F(FolderAgeTest, NothingBeforeStartOrAfterUnload) {
  index = {{u"C:\\p\\a\\f", 10}};
  double day = 0;
  EvBeginUnload();
  EXPECT_FALSE(Age(u"C:\\p\\a", day));
  EvEndModule();
  EXPECT_FALSE(Age(u"C:\\p\\a", day));
  int64_t size = 0;
  EXPECT_FALSE(EvFolderSize(u"C:\\p\\a", size));
  EXPECT_FALSE(EvFolderSizeQuick(u"C:\\p\\a", size));
  EXPECT_FALSE(EvCachedFolderSize(u"C:\\p\\a", size));
  EXPECT_EQ(Fake().Traffic(), 0u);
}

}  // namespace
}  // namespace everything
