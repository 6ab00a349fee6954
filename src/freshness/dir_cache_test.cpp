#include "freshness/dir_cache.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "plugin/host_interface.h"
#include "freshness/dir_cache_test_util.h"

namespace freshness {
namespace {

using plugin::kFieldAgeUpdateDirs;
using plugin::kFieldUpdateDirsOnly;
using plugin::kResultWideString;

using namespace freshness::testutil;

// What the pipeline writes for a folder after a finished scan.
CacheWrite FreshEntry(int field, TextView answer, const CacheContext& ctx) {
  CacheWrite w;
  w.isFolder = true;
  CacheWrite::Fresh f;
  f.text = answer;
  f.storedBy = field == kFieldAgeUpdateDirs ? kCacheFreshByAge : kCacheFreshByUpdate;
  f.mode = ctx.ModeCurrent;
  f.time = ctx.now;
  w.fresh = f;
  w.lastResult = kResultWideString;
  return w;
}

class DirCacheTest : public ::testing::Test {
 protected:
  DirCachePtr cache = CreateDirCache(65535);
  CacheContext ctx = Browsing();

  CacheLookup Get(TextView path, int field) { return Lookup(cache.get(), path, field, ctx); }
  void Put(TextView path, int field, TextView answer) { Store(cache.get(), path, FreshEntry(field, answer, ctx)); }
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

  Store(cache.get(), u"C:\\A", FreshEntry(kFieldUpdateDirsOnly, u"ok ", Browsing()));
  DirCacheMemory one = MeasureDirCache(cache.get());
  EXPECT_EQ(one.entryCount, 1u);
  EXPECT_GE(one.entryBytes, sizeof(u"C:\\A") - sizeof(char16_t) + sizeof(u"ok ") - sizeof(char16_t));
}

// An entry keeps its texts side by side: each write that makes one longer,
// shorter or new, or gives the slot to another path, leaves every other text
// of the entry as it was. A table of one slot gives every path that slot.
TEST(DirCacheTable, EveryTextSurvivesTheWritesOfTheOthers) {
  DirCachePtr cache = CreateDirCache(1);
  const CacheContext ctx = Browsing();
  const Text longText(300, u'x');
  const auto typeWrite = [](TextView type, TextView group) {
    CacheWrite w;
    w.typeText = type;
    w.groupText = group;
    return w;
  };
  const auto sortWrite = [](TextView sort) {
    CacheWrite w;
    w.typeSortText = sort;
    return w;
  };
  struct Step {
    const char* name;
    TextView path;
    CacheWrite write;
    // What the slot holds afterwards.
    TextView type, sort, group, fresh;
  } steps[] = {
      {"first texts", u"C:\\A", typeWrite(u"Text", u"Docs"), u"Text", u"", u"Docs", u""},
      {"a second column's text", u"C:\\A", sortWrite(u"1 2 a"), u"Text", u"1 2 a", u"Docs", u""},
      {"a folder date", u"C:\\A", FreshEntry(kFieldUpdateDirsOnly, u"ok ", ctx), u"Text", u"1 2 a", u"Docs", u"ok "},
      {"a text grows past the room", u"C:\\A", typeWrite(longText, u"Docs"), longText, u"1 2 a", u"Docs", u"ok "},
      {"and shrinks again", u"C:\\A", typeWrite(u"T", u"G"), u"T", u"1 2 a", u"G", u"ok "},
      {"another path takes the slot", u"C:\\B", sortWrite(u"9"), u"", u"9", u"", u""},
      {"a path of another folder", u"D:\\deep\\er\\B", typeWrite(longText, u"G"), longText, u"", u"G", u""},
      {"a name without a folder", u"B", sortWrite(u"7"), u"", u"7", u"", u""},
      {"a folder again", u"D:\\deep\\", sortWrite(u"6"), u"", u"6", u"", u""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Store(cache.get(), step.path, step.write);
    const std::optional<CacheSlot> slot = PeekSlot(cache.get(), step.path);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->Key, step.path);
    EXPECT_EQ(slot->TypeText, step.type);
    EXPECT_EQ(slot->TypeSortText, step.sort);
    EXPECT_EQ(slot->GroupText, step.group);
    EXPECT_EQ(slot->FreshText, step.fresh);
    EXPECT_EQ(MeasureDirCache(cache.get()).entryCount, 1u);
  }
  for (TextView other : {u"C:\\A", u"D:\\deep\\er\\B", u"B", u"D:\\deep", u"D:\\deep\\\\"}) {
    SCOPED_TRACE(std::string(other.begin(), other.end()));
    EXPECT_FALSE(Lookup(cache.get(), other, plugin::kFieldTypeSort, ctx).folderKnown);
  }
  EXPECT_EQ(Lookup(cache.get(), u"D:\\deep\\", plugin::kFieldTypeSort, ctx).text, u"6");
}

// Items of folders asked in turn each find their own path, whichever folder
// part their entry shares with the others.
TEST(DirCacheTable, ItemsOfFoldersAskedInTurn) {
  DirCachePtr cache = CreateDirCache(65535);
  const CacheContext ctx = Browsing();
  const TextView paths[] = {u"C:\\one\\a", u"C:\\two\\a", u"C:\\one\\b", u"C:\\two\\b", u"C:\\one\\c"};
  for (TextView p : paths) {
    CacheWrite w;
    w.typeText = p;
    Store(cache.get(), p, w);
  }
  for (TextView p : paths) {
    SCOPED_TRACE(std::string(p.begin(), p.end()));
    EXPECT_EQ(Lookup(cache.get(), p, plugin::kFieldType, ctx).text, p);
    EXPECT_EQ(PeekSlot(cache.get(), p)->Key, p);
  }
  EXPECT_FALSE(Lookup(cache.get(), u"C:\\two\\c", plugin::kFieldType, ctx).folderKnown);
}

TEST(DirCacheTable, NoTableMeansNothingHappens) {
  CacheContext ctx = Browsing();
  Store(nullptr, u"C:\\A", FreshEntry(kFieldUpdateDirsOnly, u"ok ", ctx));
  EXPECT_FALSE(Lookup(nullptr, u"C:\\A", kFieldUpdateDirsOnly, ctx).hit);
  InvalidateCacheUp(nullptr, u"C:\\A");
}

TEST(DirCacheTable, LookupsStopWhenAReloadSwitchesTheCacheOff) {
  for (int length : {0, -1}) {
    SCOPED_TRACE(length);
    DirCachePtr cache = CreateDirCache(64);
    CacheContext ctx = Browsing();
    Store(cache.get(), u"C:\\A", FreshEntry(kFieldUpdateDirsOnly, u"ok ", ctx));
    ctx.CacheArrLength = length;
    EXPECT_FALSE(Lookup(cache.get(), u"C:\\A", kFieldUpdateDirsOnly, ctx).hit);
  }
}

TEST_F(DirCacheTest, InvalidateCacheUpStopsAboveTheDriveRoot) {
  const TextView paths[] = {u"C:\\A\\B\\C", u"C:\\A\\B", u"C:\\A", u"C:\\", u"C:\\A\\B\\C\\D"};
  for (TextView p : paths) Put(p, kFieldUpdateDirsOnly, u"ok ");
  InvalidateCacheUp(cache.get(), u"C:\\A\\B\\C");
  EXPECT_FALSE(Get(u"C:\\A\\B\\C", kFieldUpdateDirsOnly).hit);
  EXPECT_FALSE(Get(u"C:\\A\\B", kFieldUpdateDirsOnly).hit);
  EXPECT_FALSE(Get(u"C:\\A", kFieldUpdateDirsOnly).hit);
  EXPECT_TRUE(Get(u"C:\\", kFieldUpdateDirsOnly).hit);
  EXPECT_TRUE(Get(u"C:\\A\\B\\C\\D", kFieldUpdateDirsOnly).hit);

  // Stale for every lifetime, even an absurdly long one.
  ctx.CurrentCacheTTL = ctx.CacheTTLSec = 1e9;
  EXPECT_FALSE(Get(u"C:\\A", kFieldUpdateDirsOnly).hit);
}

TEST_F(DirCacheTest, InvalidateCacheUpWalksUncPathsToTheServer) {
  const TextView paths[] = {u"\\\\server\\share\\dir", u"\\\\server\\share", u"\\\\server"};
  for (TextView p : paths) Put(p, kFieldAgeUpdateDirs, u"3 d");
  InvalidateCacheUp(cache.get(), u"\\\\server\\share\\dir");
  for (TextView p : paths) {
    SCOPED_TRACE(text::ToUtf8(p));
    EXPECT_FALSE(Get(p, kFieldAgeUpdateDirs).hit);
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
// for the path asked. The lookups must find something, or a cache that never
// hits would pass.
TEST(DirCacheThreads, NoLookupSeesAHalfWrittenSlot) {
  DirCachePtr cache = CreateDirCache(1024);
  const Text paths[] = {u"D:\\x\\Bob\\Docs", u"C:\\Users\\Bob\\Docs", u"C:\\One", u"C:\\Two"};
  constexpr int kRounds = 20000;
  int hits[3] = {};

  auto worker = [&](int id) {
    CacheContext ctx = Browsing();
    for (int i = 0; i < kRounds; ++i) {
      const Text& path = paths[i % 4];
      const int field = (i / 4) % 2 ? kFieldUpdateDirsOnly : kFieldAgeUpdateDirs;
      const Text tag = text::Decimal(id * 1000000 + i);
      const Text answer = tag + u"|" + path + u"|" + tag;
      Store(cache.get(), path, FreshEntry(field, answer, ctx));
      CacheLookup r = Lookup(cache.get(), path, field, ctx);
      if (!r.hit || r.text.empty()) continue;
      ++hits[id];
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
  EXPECT_GT(hits[1], 0);
  EXPECT_GT(hits[2], 0);
}

TEST(DirCacheProcess, AllocateAndRelease) {
  AllocateDirCache(0);
  EXPECT_EQ(ProcessDirCache(), nullptr);
  AllocateDirCache(100);
  EXPECT_EQ(DirCacheSlotCount(ProcessDirCache().get()), 100u);
  ReleaseDirCache();
  EXPECT_EQ(ProcessDirCache(), nullptr);
  ReleaseDirCache();
}

// Warming writes every page's first slot with what it holds: entries stored
// before it (on those very slots too) are found after it, with or without it.
TEST(DirCacheProcess, WarmingKeepsWhatTheTableHolds) {
  CacheContext ctx = Browsing();
  for (int slots : {65535, int(kWarmedTableBytes / sizeof(void*)) + 1, 0}) {
    SCOPED_TRACE(slots);
    AllocateDirCache(slots);
    std::shared_ptr<DirCache> table = ProcessDirCache();
    std::vector<Text> paths;
    for (int i = 0; i < 2000; ++i) paths.push_back(u"C:\\d\\f" + text::Decimal(i));
    for (const Text& p : paths) Store(table.get(), p, FreshEntry(kFieldUpdateDirsOnly, u"ok ", ctx));
    WarmProcessDirCache();
    WarmProcessDirCache();
    size_t found = 0;
    std::set<uint32_t> held;  // the last path stored into a slot holds it
    for (const Text& p : paths) {
      found += Lookup(table.get(), p, kFieldUpdateDirsOnly, ctx).hit;
      if (table) held.insert(CacheBucketOf(p, DirCacheSlotCount(table.get())));
    }
    EXPECT_EQ(found, held.size());
  }
  ReleaseDirCache();
}

// A request keeps the table it took for its whole length: a release on the
// other thread (the host unloading the plugin) must not free it under it.
TEST(DirCacheProcess, ReleaseLeavesATableInUseToItsHolder) {
  AllocateDirCache(100);
  std::shared_ptr<DirCache> held = ProcessDirCache();
  ReleaseDirCache();
  EXPECT_EQ(ProcessDirCache(), nullptr);
  CacheContext ctx = Browsing();
  Store(held.get(), u"C:\\A", FreshEntry(kFieldUpdateDirsOnly, u"ok ", ctx));
  EXPECT_TRUE(Lookup(held.get(), u"C:\\A", kFieldUpdateDirsOnly, ctx).hit);
}

}  // namespace
}  // namespace freshness
