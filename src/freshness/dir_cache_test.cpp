#include "freshness/dir_cache.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

namespace freshness {
namespace {

constexpr DayStamp kNow = 45000.5;
constexpr DayStamp kSec = daystamp::kSecond;

// The browsing context after a directory notification with default settings.
CacheContext Browsing() {
  CacheContext c;
  c.CacheArrLength = 65535;
  c.UseCacheForAttributes = true;
  c.DirProcessingAllowed = true;
  c.ChangeDirContext = true;
  c.CurrentCacheTTL = 600 * kSec;
  c.CacheTTLSec = 600 * kSec;
  c.CacheTTLSecForUpdatedDirs = 5 * kSec;
  c.ModeCurrent = 1;
  c.LastCallTime = kNow;
  c.now = kNow;
  return c;
}

CacheContext Refresh() {
  CacheContext c = Browsing();
  c.ChangeDirContext = false;
  c.CurrentCacheTTL = 2 * kSec;
  return c;
}

// A folder answer after a finished scan that changed nothing.
CacheStoreFacts Scanned(TextView answer, int rc = 11) {
  CacheStoreFacts f;
  f.answer = answer;
  f.resultCode = rc;
  f.isFolder = true;
  f.scanRan = true;
  f.scanSucceeded = true;
  return f;
}

CacheStoreFacts Computed(TextView answer) {
  CacheStoreFacts f;
  f.answer = answer;
  f.resultCode = 11;
  return f;
}

class DirCacheTest : public ::testing::Test {
 protected:
  DirCachePtr cache = CreateDirCache(65535);
  CacheContext ctx = Browsing();

  CacheLookup At(TextView path, int field, DayStamp now) {
    CacheContext c = ctx;
    c.now = now;
    return Lookup(cache.get(), path, field, c);
  }
  CacheLookup Get(TextView path, int field) { return Lookup(cache.get(), path, field, ctx); }
  void Put(TextView path, int field, const CacheStoreFacts& f) { Store(cache.get(), path, field, f, ctx); }
};

TEST(DirCacheKeys, KeyIsTheLastTwoComponents) {
  struct Case {
    const char* name;
    TextView path;
    TextView key;
  } cases[] = {
      {"deep path", u"C:\\Users\\Bob\\Docs", u"Bob\\Docs"},
      {"one backslash", u"C:\\Docs", u"C:\\Docs"},
      {"trailing backslash", u"C:\\A\\", u"A\\"},
      {"unc", u"\\\\server\\share\\dir", u"share\\dir"},
      {"no backslash", u"name", u"name"},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CacheKeyOf(c.path), c.key);
  }
}

TEST(DirCacheKeys, HashIsFnv1aOverUtf16LittleEndianBytes) {
  EXPECT_EQ(Fnv1a32(u""), 0x811c9dc5u);
  EXPECT_EQ(Fnv1a32(u"a"), 0x2b24d044u);  // bytes 61 00
  EXPECT_EQ(Fnv1a32(u"Bob\\Docs"), 0x97a07ba5u);
  EXPECT_EQ(Fnv1a32(u"\u00e9\u4e2d"), 0x4957f987u);  // bytes e9 00 2d 4e
}

TEST(DirCacheKeys, BucketStaysInsideTheTable) {
  EXPECT_EQ(CacheBucketOf(u"D:\\x\\Bob\\Docs", 65535), CacheBucketOf(u"C:\\Users\\Bob\\Docs", 65535));
  EXPECT_EQ(CacheBucketOf(u"C:\\Users\\Bob\\Docs", 65535), 0x97a07ba5u % 65535);
  EXPECT_LT(CacheBucketOf(u"C:\\Users\\Bob\\Docs", 7), 7u);
  EXPECT_EQ(CacheBucketOf(u"C:\\Users\\Bob\\Docs", 0), 0u);
}

TEST(DirCacheTable, SizeAndMemory) {
  EXPECT_EQ(CreateDirCache(0), nullptr);
  EXPECT_EQ(CreateDirCache(-5), nullptr);
  EXPECT_EQ(DirCacheSlotCount(CreateDirCache(INT_MAX).get()), uint32_t(kMaxCacheSlots));

  DirCachePtr cache = CreateDirCache(65535);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(DirCacheSlotCount(cache.get()), 65535u);
  DirCacheMemory empty = MeasureDirCache(cache.get());
  EXPECT_LT(empty.tableBytes, 1u << 20);  // a pointer per slot, no entries yet
  EXPECT_EQ(empty.entryCount, 0u);

  Store(cache.get(), u"C:\\A", 6, Scanned(u"ok "), Browsing());
  DirCacheMemory one = MeasureDirCache(cache.get());
  EXPECT_EQ(one.entryCount, 1u);
  EXPECT_GE(one.entryBytes, sizeof(TCacheType));
}

TEST(DirCacheTable, NoTableOrSwitchedOffMeansNothingHappens) {
  // No table at all.
  CacheContext ctx = Browsing();
  Store(nullptr, u"C:\\A", 6, Scanned(u"ok "), ctx);
  EXPECT_FALSE(Lookup(nullptr, u"C:\\A", 6, ctx).hit);
  InvalidateCacheUp(nullptr, u"C:\\A");

  // A table exists but a reload read CacheArrLength 0 or less.
  for (int length : {0, -1}) {
    SCOPED_TRACE(length);
    DirCachePtr cache = CreateDirCache(64);
    Store(cache.get(), u"C:\\A", 6, Scanned(u"ok "), ctx);
    CacheContext off = ctx;
    off.CacheArrLength = length;
    EXPECT_FALSE(Lookup(cache.get(), u"C:\\A", 6, off).hit);
    Store(cache.get(), u"C:\\B", 6, Scanned(u"ok "), off);
    EXPECT_FALSE(PeekSlot(cache.get(), u"C:\\B").has_value());
  }
}

TEST_F(DirCacheTest, SameSlotIsTakenOverByTheNewerPath) {
  Put(u"D:\\x\\Bob\\Docs", 6, Scanned(u"+ "));
  Put(u"D:\\x\\Bob\\Docs", 3, Computed(u"type"));
  ASSERT_TRUE(Get(u"D:\\x\\Bob\\Docs", 6).hit);

  CacheStoreFacts file = Computed(u"other");
  file.isFolder = false;
  Put(u"C:\\Users\\Bob\\Docs", 4, file);

  EXPECT_FALSE(Get(u"D:\\x\\Bob\\Docs", 6).hit);
  EXPECT_FALSE(Get(u"D:\\x\\Bob\\Docs", 3).folderKnown);
  CacheLookup taken = Get(u"C:\\Users\\Bob\\Docs", 4);
  EXPECT_TRUE(taken.hit);
  EXPECT_EQ(taken.text, u"other");
  EXPECT_FALSE(taken.isFolder);
  // The old path's texts stay in the slot but are invalid for the new one.
  EXPECT_FALSE(Get(u"C:\\Users\\Bob\\Docs", 3).hit);
  EXPECT_FALSE(Get(u"C:\\Users\\Bob\\Docs", 6).hit);
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\Users\\Bob\\Docs")->Flags, kCacheTypeSortValid);
}

TEST_F(DirCacheTest, KeysAreCaseSensitive) {
  Put(u"C:\\Docs", 6, Scanned(u"ok "));
  Put(u"C:\\Docs", 3, Computed(u"type"));
  EXPECT_FALSE(Get(u"C:\\docs", 6).hit);
  EXPECT_FALSE(Get(u"C:\\docs", 3).hit);
  EXPECT_TRUE(Get(u"C:\\Docs", 6).hit);
}

TEST_F(DirCacheTest, BeforeAnyNotificationAnswersAreStoredButNotUsed) {
  ctx.ChangeDirContext = false;
  ctx.CurrentCacheTTL = 0;
  Put(u"C:\\A", 1, Scanned(u"3 d"));
  Put(u"C:\\B", 6, Scanned(u""));
  CacheStoreFacts type = Computed(u"type");
  type.groupName = u"Docs";
  Put(u"C:\\C", 3, type);
  Put(u"C:\\C", 4, Computed(u"sort"));

  for (auto [path, field] : {std::pair{u"C:\\A", 1}, {u"C:\\B", 6}, {u"C:\\C", 3}, {u"C:\\C", 4}, {u"C:\\C", 5}}) {
    SCOPED_TRACE(field);
    EXPECT_FALSE(Get(path, field).hit);
  }
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\A")->FreshText, u"3 d");
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\C")->Flags, kCacheTypeValid | kCacheTypeSortValid | kCacheGroupValid);
}

TEST_F(DirCacheTest, FreshnessLifetime) {
  struct Case {
    const char* name;
    CacheContext context;
    bool statusShown;
    double ageSec;
    bool hit;
  } cases[] = {
      {"browsing, plain, 599 s", Browsing(), false, 599, true},
      {"browsing, plain, 601 s", Browsing(), false, 601, false},
      {"browsing, status shown, 4 s", Browsing(), true, 4, true},
      {"browsing, status shown, 6 s", Browsing(), true, 6, false},
      {"refresh, plain, 1.9 s", Refresh(), false, 1.9, true},
      {"refresh, plain, 2.1 s", Refresh(), false, 2.1, false},
      {"refresh, status shown, 1.9 s", Refresh(), true, 1.9, true},
      {"refresh, status shown, 2.1 s", Refresh(), true, 2.1, false},
      {"clock went back an hour", Browsing(), false, -3600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx = c.context;
    CacheStoreFacts f = Scanned(u"+ 3 d");
    f.statusShown = c.statusShown;
    Put(u"C:\\A", 6, f);
    CacheLookup r = At(u"C:\\A", 6, kNow + c.ageSec * kSec);
    EXPECT_EQ(r.hit, c.hit);
    if (c.hit) EXPECT_EQ(r.text, u"+ 3 d");
  }
}

TEST_F(DirCacheTest, RefreshContextRenewsTypeTextsWithoutUsingThem) {
  Put(u"C:\\f.txt", 3, Computed(u"old"));
  ctx = Refresh();
  EXPECT_FALSE(Get(u"C:\\f.txt", 3).hit);
  Put(u"C:\\f.txt", 3, Computed(u"new"));
  ctx = Browsing();
  EXPECT_EQ(Get(u"C:\\f.txt", 3).text, u"new");

  ctx.UseCacheForAttributes = false;
  EXPECT_FALSE(Get(u"C:\\f.txt", 3).hit);
  Put(u"C:\\g.txt", 3, Computed(u"g"));
  EXPECT_FALSE(PeekSlot(cache.get(), u"C:\\g.txt").has_value());
}

TEST_F(DirCacheTest, ModeChangeMissesFieldOneButNotFieldSix) {
  Put(u"C:\\Age", 1, Scanned(u"3 d"));
  Put(u"C:\\Upd", 6, Scanned(u"ok "));
  ctx.ModeCurrent = 2;
  CacheLookup age = Get(u"C:\\Age", 1);
  EXPECT_FALSE(age.hit);
  EXPECT_FALSE(age.skipFreshWork);
  EXPECT_TRUE(Get(u"C:\\Upd", 6).hit);
  ctx.ModeCurrent = 1;
  EXPECT_TRUE(Get(u"C:\\Age", 1).hit);
}

TEST_F(DirCacheTest, FieldSixEntryMakesFieldOneSkipItsScan) {
  Put(u"C:\\A", 6, Scanned(u"+ ", 11));
  CacheLookup r = Get(u"C:\\A", 1);
  EXPECT_FALSE(r.hit);
  EXPECT_TRUE(r.skipFreshWork);
  EXPECT_TRUE(r.folderKnown && r.isFolder);

  // Field 1 answers the plain age without scanning; its text must not
  // replace the field-6 entry, but its result code is kept.
  CacheStoreFacts plain = Computed(u"3 d");
  plain.isFolder = true;
  plain.scanWanted = false;
  plain.resultCode = -4;
  Put(u"C:\\A", 1, plain);
  std::optional<TCacheType> slot = PeekSlot(cache.get(), u"C:\\A");
  EXPECT_EQ(slot->FreshText, u"+ ");
  EXPECT_EQ(slot->Flags & (kCacheFreshByAge | kCacheFreshByUpdate), kCacheFreshByUpdate);
  EXPECT_EQ(slot->LastResult, -4);

  // After the lifetime the skip no longer applies.
  EXPECT_FALSE(At(u"C:\\A", 1, kNow + 601 * kSec).skipFreshWork);
}

TEST_F(DirCacheTest, FieldOneEntryGivesFieldSixAnEmptyText) {
  Put(u"C:\\A", 1, Scanned(u"3 d"));
  CacheLookup r = Get(u"C:\\A", 6);
  EXPECT_TRUE(r.hit);
  EXPECT_EQ(r.text, u"");

  // Storing for field 6 replaces the field-1 mark: the two bits never coexist.
  Put(u"C:\\A", 6, Scanned(u"ok "));
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\A")->Flags & (kCacheFreshByAge | kCacheFreshByUpdate), kCacheFreshByUpdate);
  EXPECT_TRUE(Get(u"C:\\A", 1).skipFreshWork);
}

TEST_F(DirCacheTest, OnDemandAfterAPauseBypassesTheText) {
  Put(u"C:\\A", 1, Scanned(u"3 d", -4));
  struct Case {
    const char* name;
    double pauseSec;
    bool onDemand;
  } cases[] = {{"0.4 s", 0.4, false}, {"0.6 s", 0.6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.LastCallTime = kNow - c.pauseSec * kSec;
    CacheLookup r = Get(u"C:\\A", 1);
    EXPECT_EQ(r.onDemand, c.onDemand);
    EXPECT_EQ(r.hit, !c.onDemand);
  }
  // A last answer other than -4 never makes an on-demand request.
  Put(u"C:\\B", 1, Scanned(u"3 d", 11));
  EXPECT_FALSE(Get(u"C:\\B", 1).onDemand);
}

TEST_F(DirCacheTest, OnlyAFinishedScanLeavesAFreshnessText) {
  struct Case {
    const char* name;
    bool scanRan, deferred, succeeded;
    int status;
    bool kept;
  } cases[] = {
      {"no change", true, false, true, 0, true},
      {"skipped by drive policy", true, false, true, 1, true},
      {"date moved later", true, false, true, 2, true},
      {"writing the date failed", true, false, true, 4, false},
      {"scan failed", true, false, false, 0, false},
      {"deferred", false, true, false, 0, false},
      {"no scan (a file)", false, false, false, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int field : {1, 6}) {
      SCOPED_TRACE(field);
      const Text path = u"C:\\case" + text::Decimal(n++);
      CacheStoreFacts f = Scanned(u"text", 0);
      f.scanRan = c.scanRan;
      f.deferred = c.deferred;
      f.scanSucceeded = c.succeeded;
      f.scanStatus = c.status;
      Put(path, field, f);
      EXPECT_EQ(Get(path, field).hit, c.kept);
      std::optional<TCacheType> slot = PeekSlot(cache.get(), path);
      ASSERT_TRUE(slot.has_value());
      EXPECT_EQ(slot->LastResult, 0);
      EXPECT_EQ(slot->Key, path);
      EXPECT_EQ(slot->Flags & kCacheIsFolder, kCacheIsFolder);
    }
  }
}

TEST_F(DirCacheTest, HitsStoreOnlyTheResultCode) {
  const TextView path = u"C:\\Users\\Bob\\Docs";
  Put(path, 6, Scanned(u"ok ", 11));
  Put(path, 3, Computed(u"type"));
  TCacheType before = *PeekSlot(cache.get(), path);

  CacheStoreFacts hit = Computed(u"changed");
  hit.fromCache = true;
  hit.resultCode = -4;
  hit.groupName = u"G";
  Put(path, 3, hit);  // field 3 hit: nothing at all
  EXPECT_EQ(PeekSlot(cache.get(), path)->LastResult, 11);
  ctx.now += 10 * kSec;
  Put(path, 6, hit);
  TCacheType after = *PeekSlot(cache.get(), path);
  EXPECT_EQ(after.LastResult, -4);
  EXPECT_EQ(after.FreshText, before.FreshText);
  EXPECT_EQ(after.FreshTime, before.FreshTime);
  EXPECT_EQ(after.Flags, before.Flags);

  // Hit facts for a path that lost its slot meanwhile leave the new owner alone.
  Put(u"D:\\x\\Bob\\Docs", 6, Scanned(u"x", 11));
  Put(path, 6, hit);
  EXPECT_EQ(PeekSlot(cache.get(), path)->LastResult, 11);
}

TEST_F(DirCacheTest, GroupNameAndStoredFields) {
  CacheStoreFacts f = Computed(u"3 d");
  f.groupName = u"Documents";
  Put(u"C:\\a.doc", 0, f);  // the age and age-sort columns store nothing
  Put(u"C:\\a.doc", 2, f);
  EXPECT_FALSE(PeekSlot(cache.get(), u"C:\\a.doc").has_value());

  f.answer = u"Documents";
  Put(u"C:\\a.doc", 5, f);
  EXPECT_EQ(Get(u"C:\\a.doc", 5).text, u"Documents");
  CacheStoreFacts type = Computed(u"a");
  type.groupName = u"Other";
  Put(u"C:\\a.doc", 3, type);  // any request that computed a group renews it
  EXPECT_EQ(Get(u"C:\\a.doc", 5).text, u"Other");
  EXPECT_EQ(Get(u"C:\\a.doc", 3).text, u"a");
  EXPECT_FALSE(Get(u"C:\\a.doc", 4).hit);
}

TEST_F(DirCacheTest, DirProcessingNotAllowedSkipsFreshnessLookups) {
  Put(u"C:\\A", 6, Scanned(u"ok ", -4));
  Put(u"C:\\A", 3, Computed(u"type"));
  ctx.DirProcessingAllowed = false;
  ctx.LastCallTime = kNow - 1;
  CacheLookup r = Get(u"C:\\A", 6);
  EXPECT_FALSE(r.hit);
  EXPECT_FALSE(r.onDemand);
  EXPECT_TRUE(Get(u"C:\\A", 3).hit);
}

TEST_F(DirCacheTest, InvalidateCacheUpStopsAboveTheDriveRoot) {
  const TextView paths[] = {u"C:\\A\\B\\C", u"C:\\A\\B", u"C:\\A", u"C:\\", u"C:\\A\\B\\C\\D"};
  for (TextView p : paths) Put(p, 6, Scanned(u"ok "));
  InvalidateCacheUp(cache.get(), u"C:\\A\\B\\C");
  EXPECT_FALSE(Get(u"C:\\A\\B\\C", 6).hit);
  EXPECT_FALSE(Get(u"C:\\A\\B", 6).hit);
  EXPECT_FALSE(Get(u"C:\\A", 6).hit);
  EXPECT_TRUE(Get(u"C:\\", 6).hit);
  EXPECT_TRUE(Get(u"C:\\A\\B\\C\\D", 6).hit);

  // Stale for every lifetime, even an absurdly long one.
  ctx.CurrentCacheTTL = ctx.CacheTTLSec = 1e9;
  EXPECT_FALSE(Get(u"C:\\A", 6).hit);
}

TEST_F(DirCacheTest, InvalidateCacheUpWalksUncPathsToTheServer) {
  const TextView paths[] = {u"\\\\server\\share\\dir", u"\\\\server\\share", u"\\\\server"};
  for (TextView p : paths) Put(p, 1, Scanned(u"3 d"));
  InvalidateCacheUp(cache.get(), u"\\\\server\\share\\dir");
  for (TextView p : paths) {
    SCOPED_TRACE(text::ToUtf8(p));
    EXPECT_FALSE(Get(p, 1).hit);
  }
}

TEST_F(DirCacheTest, InvalidateCacheUpEndsOnOddPaths) {
  for (TextView p : {u"", u"\\", u"\\\\", u"C:", u"C:\\", u"name", u"\\\\?\\C:\\A\\B", u"C:\\A\\\\", u"\\\\\\\\\\"}) {
    SCOPED_TRACE(text::ToUtf8(p));
    InvalidateCacheUp(cache.get(), p);
  }
}

// Both host threads store and look up the same few paths (two of them share a
// slot) at once; every text a lookup returns must be one a store wrote whole,
// for the path asked.
TEST(DirCacheThreads, NoLookupSeesAHalfWrittenSlot) {
  DirCachePtr cache = CreateDirCache(1024);
  const Text paths[] = {u"D:\\x\\Bob\\Docs", u"C:\\Users\\Bob\\Docs", u"C:\\One", u"C:\\Two"};
  constexpr int kRounds = 20000;

  auto worker = [&](int id) {
    CacheContext ctx = Browsing();
    for (int i = 0; i < kRounds; ++i) {
      const Text& path = paths[i % 4];
      const int field = (i / 4) % 2 ? 6 : 1;
      const Text tag = text::Decimal(id * 1000000 + i);
      const Text answer = tag + u"|" + path + u"|" + tag;
      Store(cache.get(), path, field, Scanned(answer), ctx);
      CacheLookup r = Lookup(cache.get(), path, field, ctx);
      if (!r.hit || r.text.empty()) continue;
      const size_t first = r.text.find(u'|');
      const size_t last = r.text.rfind(u'|');
      ASSERT_NE(first, last) << text::ToUtf8(r.text);
      EXPECT_EQ(r.text.substr(0, first), r.text.substr(last + 1)) << text::ToUtf8(r.text);
      EXPECT_EQ(r.text.substr(first + 1, last - first - 1), path) << text::ToUtf8(r.text);
    }
  };
  std::thread a(worker, 1);
  std::thread b(worker, 2);
  a.join();
  b.join();
}

TEST(DirCacheProcess, AllocateAndRelease) {
  AllocateDirCache(0);
  EXPECT_EQ(ProcessDirCache(), nullptr);
  AllocateDirCache(100);
  EXPECT_EQ(DirCacheSlotCount(ProcessDirCache()), 100u);
  ReleaseDirCache();
  EXPECT_EQ(ProcessDirCache(), nullptr);
  ReleaseDirCache();
}

}  // namespace
}  // namespace freshness
