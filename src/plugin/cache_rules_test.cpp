// What the directory result cache keeps after the pipeline's store
// decision, and what later lookups find in it.
#include <gtest/gtest.h>

#include <utility>

#include "freshness/dir_cache.h"
#include "freshness/dir_cache_test_util.h"
#include "plugin/host_interface.h"
#include "plugin/pipeline_steps.h"

namespace plugin {
namespace {

using namespace freshness;

using namespace freshness::testutil;

// A folder answer after a finished scan that changed nothing.
AnsweredRequest Scanned(TextView answer, int rc = kResultWideString) {
  AnsweredRequest f;
  f.answer = answer;
  f.resultCode = rc;
  f.isFolder = true;
  // Put keeps a freshness text only when the scan ran and succeeded. Without these marks a
  // folder's slot still gets its key, result code and folder flag, but no usable text.
  f.scan.ran = true;
  f.scan.succeeded = true;
  return f;
}

AnsweredRequest Computed(TextView answer) {
  // No scan facts are set, so the answer stands for a file or for a text field that needs no scan.
  AnsweredRequest f;
  f.answer = answer;
  f.resultCode = kResultWideString;
  return f;
}

// Every test gets its own cache and a browsing context. Put runs the pipeline's decision and then
// the store, while Get and At run the lookup, all against ctx. Changing ctx between a Put and a
// Get therefore plays a change of the host's state between two requests.
class DirCacheTest : public ::testing::Test {
 protected:
  DirCachePtr cache = CreateDirCache(65535);
  CacheContext ctx = Browsing();

  CacheLookup At(TextView path, int field, DayStamp now) {
    // Only the copy's clock moves, so later Put and Get calls still run at ctx.now.
    CacheContext c = ctx;
    c.now = now;
    return Lookup(cache.get(), path, field, c);
  }
  CacheLookup Get(TextView path, int field) { return Lookup(cache.get(), path, field, ctx); }
  void Put(TextView path, int field, AnsweredRequest f) {
    f.field = field;
    // An empty decision leaves the cache untouched; the tests that expect no slot at all rest on
    // this path.
    if (auto write = DecideCacheWrite(f, ctx)) Store(cache.get(), path, *write);
  }
};

TEST_F(DirCacheTest, NothingIsStoredWhileAReloadSwitchesTheCacheOff) {
  for (int length : {0, -1}) {
    SCOPED_TRACE(length);
    // The fixture's table still exists at its full size. The length in the context alone has to
    // stop the write, for 0 as well as for a negative value.
    ctx.CacheArrLength = length;
    Put(u"C:\\B", kFieldUpdateDirsOnly, Scanned(u"ok "));
    EXPECT_FALSE(PeekSlot(cache.get(), u"C:\\B").has_value());
  }
}

TEST_F(DirCacheTest, PanelSortRequestsStoreNothing) {
  AnsweredRequest f = Scanned(u"ok ");
  // The same answer without this mark would be stored, so the empty slot below comes from the sort
  // request alone.
  f.panelSort = true;
  Put(u"C:\\A", kFieldAgeUpdateDirs, f);
  EXPECT_FALSE(PeekSlot(cache.get(), u"C:\\A").has_value());
}

TEST_F(DirCacheTest, SameSlotIsTakenOverByTheNewerPath) {
  // This path and C:\Users\Bob\Docs differ but share one slot in a cache of the fixture's size.
  // Another size for CreateDirCache could separate them, and the takeover would no longer be
  // exercised.
  Put(u"D:\\x\\Bob\\Docs", kFieldUpdateDirsOnly, Scanned(u"+ "));
  Put(u"D:\\x\\Bob\\Docs", kFieldType, Computed(u"type"));
  ASSERT_TRUE(Get(u"D:\\x\\Bob\\Docs", kFieldUpdateDirsOnly).hit);

  AnsweredRequest file = Computed(u"other");
  file.isFolder = false;
  Put(u"C:\\Users\\Bob\\Docs", kFieldTypeSort, file);

  EXPECT_FALSE(Get(u"D:\\x\\Bob\\Docs", kFieldUpdateDirsOnly).hit);
  // Losing the slot loses the folder flag as well as the texts, so the old path must be classified
  // afresh.
  EXPECT_FALSE(Get(u"D:\\x\\Bob\\Docs", kFieldType).folderKnown);
  CacheLookup taken = Get(u"C:\\Users\\Bob\\Docs", kFieldTypeSort);
  EXPECT_TRUE(taken.hit);
  EXPECT_EQ(taken.text, u"other");
  EXPECT_FALSE(taken.isFolder);
  // The old path's texts stay in the slot but are invalid for the new one.
  EXPECT_FALSE(Get(u"C:\\Users\\Bob\\Docs", kFieldType).hit);
  EXPECT_FALSE(Get(u"C:\\Users\\Bob\\Docs", kFieldUpdateDirsOnly).hit);
  // The comparison is for the whole flag word: the old path's valid bits and its folder bit must
  // all be gone, leaving just the text stored last.
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\Users\\Bob\\Docs")->Flags, kCacheTypeSortValid);
}

// A file's answer of "Age (Update Dirs)" or "Update Dirs Only" is never
// cached and never the on-demand code: it leaves a folder's texts in the
// slot they share, and only a slot that already holds the file is written.
TEST_F(DirCacheTest, AFilesFreshnessAnswerTakesNoSlotOver) {
  Put(u"D:\\x\\Bob\\Docs", kFieldUpdateDirsOnly, Scanned(u"+ "));
  for (int field : {kFieldAgeUpdateDirs, kFieldUpdateDirsOnly}) {
    SCOPED_TRACE(field);
    AnsweredRequest file = Computed(u"3 d");
    Put(u"C:\\Users\\Bob\\Docs", field, file);
    EXPECT_TRUE(Get(u"D:\\x\\Bob\\Docs", kFieldUpdateDirsOnly).hit);
    EXPECT_FALSE(Get(u"C:\\Users\\Bob\\Docs", field).folderKnown);
  }
  // A type text may take the slot over, unlike the two fields in the loop. The next Put therefore
  // finds a slot that already belongs to this file.
  Put(u"C:\\Users\\Bob\\Docs", kFieldType, Computed(u"a"));
  Put(u"C:\\Users\\Bob\\Docs", kFieldAgeUpdateDirs, Computed(u"3 d"));
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\Users\\Bob\\Docs")->LastResult, kResultWideString);
}

TEST_F(DirCacheTest, KeysAreCaseSensitive) {
  Put(u"C:\\Docs", kFieldUpdateDirsOnly, Scanned(u"ok "));
  Put(u"C:\\Docs", kFieldType, Computed(u"type"));
  // The lock table's path hash folds A-Z, but this cache does not: a path in another spelling is a
  // different key.
  EXPECT_FALSE(Get(u"C:\\docs", kFieldUpdateDirsOnly).hit);
  EXPECT_FALSE(Get(u"C:\\docs", kFieldType).hit);
  EXPECT_TRUE(Get(u"C:\\Docs", kFieldUpdateDirsOnly).hit);
}

TEST_F(DirCacheTest, BeforeAnyNotificationAnswersAreStoredButNotUsed) {
  // No folder change has been announced and the lifetime is zero. Lookups must miss in this state,
  // yet the writes go through.
  ctx.ChangeDirContext = false;
  ctx.CurrentCacheTTL = 0;
  Put(u"C:\\A", kFieldAgeUpdateDirs, Scanned(u"3 d"));
  Put(u"C:\\B", kFieldUpdateDirsOnly, Scanned(u""));
  AnsweredRequest type = Computed(u"type");
  type.groupName = u"Docs";
  Put(u"C:\\C", kFieldType, type);
  Put(u"C:\\C", kFieldTypeSort, Computed(u"sort"));

  // The bare numbers are field indexes: 1 and 6 are the freshness fields, 3 to 5 the texts stored
  // for C:\C. The first element spells out std::pair so that the list's type can be deduced.
  for (auto [path, field] : {std::pair{u"C:\\A", 1}, {u"C:\\B", 6}, {u"C:\\C", 3}, {u"C:\\C", 4}, {u"C:\\C", 5}}) {
    SCOPED_TRACE(field);
    EXPECT_FALSE(Get(path, field).hit);
  }
  // PeekSlot applies no lifetime or context rule, so it shows what was stored even while every Get
  // above misses.
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\A")->FreshText, u"3 d");
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\C")->Flags, kCacheTypeValid | kCacheTypeSortValid | kCacheGroupValid);
}

// The rows bracket three limits: about 600 s for plain browsing, 5 s when a status is shown, and 2
// s in a refresh whether or not a status is shown. A lookup earlier than the store counts as
// expired, not as very fresh.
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
    AnsweredRequest f = Scanned(u"+ 3 d");
    f.statusShown = c.statusShown;
    // The lookup's arguments do not carry statusShown, so the slot has to remember it. Storing
    // again in each round replaces the mark and the time of the row before.
    Put(u"C:\\A", kFieldUpdateDirsOnly, f);
    CacheLookup r = At(u"C:\\A", kFieldUpdateDirsOnly, kNow + c.ageSec * kSec);
    EXPECT_EQ(r.hit, c.hit);
    if (c.hit) { EXPECT_EQ(r.text, u"+ 3 d"); }
  }
}

TEST_F(DirCacheTest, RefreshContextRenewsTypeTextsWithoutUsingThem) {
  Put(u"C:\\f.txt", kFieldType, Computed(u"old"));
  // A refresh must compute type texts anew, so the lookup misses, but the write still replaces
  // "old". Back in browsing, the new text is served.
  ctx = Refresh();
  EXPECT_FALSE(Get(u"C:\\f.txt", kFieldType).hit);
  Put(u"C:\\f.txt", kFieldType, Computed(u"new"));
  ctx = Browsing();
  EXPECT_EQ(Get(u"C:\\f.txt", kFieldType).text, u"new");

  ctx.UseCacheForAttributes = false;
  EXPECT_FALSE(Get(u"C:\\f.txt", kFieldType).hit);
  // A path not used before: an empty slot proves that the switch stops writes too, not just
  // lookups.
  Put(u"C:\\g.txt", kFieldType, Computed(u"g"));
  EXPECT_FALSE(PeekSlot(cache.get(), u"C:\\g.txt").has_value());
}

TEST_F(DirCacheTest, ModeChangeMissesFieldOneButNotFieldSix) {
  Put(u"C:\\Age", kFieldAgeUpdateDirs, Scanned(u"3 d"));
  Put(u"C:\\Upd", kFieldUpdateDirsOnly, Scanned(u"ok "));
  // The field 1 text belongs to the mode it was made in. The entry survives the change, which is
  // why returning to mode 1 below hits again without a new Put.
  ctx.ModeCurrent = 2;
  CacheLookup age = Get(u"C:\\Age", kFieldAgeUpdateDirs);
  EXPECT_FALSE(age.hit);
  // The scan may not be skipped either: an entry of another mode says nothing about the work this
  // mode needs.
  EXPECT_FALSE(age.skipFreshWork);
  EXPECT_TRUE(Get(u"C:\\Upd", kFieldUpdateDirsOnly).hit);
  ctx.ModeCurrent = 1;
  EXPECT_TRUE(Get(u"C:\\Age", kFieldAgeUpdateDirs).hit);
}

TEST_F(DirCacheTest, FieldSixEntryMakesFieldOneSkipItsScan) {
  Put(u"C:\\A", kFieldUpdateDirsOnly, Scanned(u"+ ", kResultWideString));
  CacheLookup r = Get(u"C:\\A", kFieldAgeUpdateDirs);
  EXPECT_FALSE(r.hit);
  // The field 6 text cannot answer field 1, but its scan is recent enough to count, so the lookup
  // misses and still spares the scan.
  EXPECT_TRUE(r.skipFreshWork);
  EXPECT_TRUE(r.folderKnown && r.isFolder);

  // Field 1 answers the plain age without scanning; its text must not
  // replace the field-6 entry, but its result code is kept.
  AnsweredRequest plain = Computed(u"3 d");
  plain.isFolder = true;
  plain.scanWanted = false;
  plain.resultCode = kResultOnDemand;
  Put(u"C:\\A", kFieldAgeUpdateDirs, plain);
  std::optional<CacheSlot> slot = PeekSlot(cache.get(), u"C:\\A");
  EXPECT_EQ(slot->FreshText, u"+ ");
  // The mask leaves just the two freshness marks, so other flags in the slot cannot disturb the
  // check.
  EXPECT_EQ(slot->Flags & (kCacheFreshByAge | kCacheFreshByUpdate), kCacheFreshByUpdate);
  EXPECT_EQ(slot->LastResult, kResultOnDemand);

  // After the lifetime the skip no longer applies.
  EXPECT_FALSE(At(u"C:\\A", kFieldAgeUpdateDirs, kNow + 601 * kSec).skipFreshWork);
}

TEST_F(DirCacheTest, FieldOneEntryGivesFieldSixAnEmptyText) {
  Put(u"C:\\A", kFieldAgeUpdateDirs, Scanned(u"3 d"));
  CacheLookup r = Get(u"C:\\A", kFieldUpdateDirsOnly);
  // The slot holds "3 d", an age that field 6 must not show. It gets a hit with an empty text, so
  // no second scan follows.
  EXPECT_TRUE(r.hit);
  EXPECT_EQ(r.text, u"");

  // Storing for field 6 replaces the field-1 mark: the two bits never coexist.
  Put(u"C:\\A", kFieldUpdateDirsOnly, Scanned(u"ok "));
  EXPECT_EQ(PeekSlot(cache.get(), u"C:\\A")->Flags & (kCacheFreshByAge | kCacheFreshByUpdate), kCacheFreshByUpdate);
  // The age text was replaced, so field 1 has to compute its answer again, but the field 6 scan
  // still counts for it.
  EXPECT_TRUE(Get(u"C:\\A", kFieldAgeUpdateDirs).skipFreshWork);
}

TEST_F(DirCacheTest, OnDemandAfterAPauseBypassesTheText) {
  Put(u"C:\\A", kFieldAgeUpdateDirs, Scanned(u"3 d", kResultOnDemand));
  struct Case {
    const char* name;
    double pauseSec;
    bool onDemand;
  } cases[] = {{"0.4 s", 0.4, false}, {"0.6 s", 0.6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit lies between the two rows. With 0.4 s since the last call the stored text is
    // served; with 0.6 s the request counts as on-demand and must not hit.
    ctx.LastCallTime = kNow - c.pauseSec * kSec;
    CacheLookup r = Get(u"C:\\A", kFieldAgeUpdateDirs);
    EXPECT_EQ(r.onDemand, c.onDemand);
    EXPECT_EQ(r.hit, !c.onDemand);
  }
  // A last answer other than -4 never makes an on-demand request.
  Put(u"C:\\B", kFieldAgeUpdateDirs, Scanned(u"3 d", kResultWideString));
  // LastCallTime is still 0.6 s back from the loop's last row, so the pause is long enough and the
  // stored result code alone decides.
  EXPECT_FALSE(Get(u"C:\\B", kFieldAgeUpdateDirs).onDemand);
}

TEST_F(DirCacheTest, OnlyAFinishedScanLeavesAFreshnessText) {
  struct Case {
    const char* name;
    bool scanRan, deferred, succeeded;
    int status;
    bool stopped;
    bool kept;
  } cases[] = {
      {"no change", true, false, true, 0, false, true},
      {"skipped by drive policy", true, false, true, 1, false, true},
      {"date moved later", true, false, true, 2, false, true},
      {"writing the date failed", true, false, true, 4, false, false},
      {"scan failed", true, false, false, 0, false, false},
      {"deferred", false, true, false, 0, false, false},
      {"no scan (a file)", false, false, false, 0, false, false},
      {"the host stopped the walk", true, false, true, 0, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int field : {kFieldAgeUpdateDirs, kFieldUpdateDirsOnly}) {
      SCOPED_TRACE(field);
      // The counter gives each row and field its own path, so a text kept by an earlier round
      // cannot pass for this one's.
      const Text path = u"C:\\case" + text::Decimal(n++);
      AnsweredRequest f = Scanned(u"text", kResultDelayed);
      f.scan.ran = c.scanRan;
      f.deferred = c.deferred;
      f.scan.succeeded = c.succeeded;
      f.scan.status = c.status;
      f.scan.stopped = c.stopped;
      Put(path, field, f);
      EXPECT_EQ(Get(path, field).hit, c.kept);
      std::optional<CacheSlot> slot = PeekSlot(cache.get(), path);
      ASSERT_TRUE(slot.has_value());
      // These checks run for the rejected rows too: a scan that leaves no text still records the
      // result code, the path and the folder flag.
      EXPECT_EQ(slot->LastResult, kResultDelayed);
      EXPECT_EQ(slot->Key, path);
      EXPECT_EQ(slot->Flags & kCacheIsFolder, kCacheIsFolder);
    }
  }
}

TEST_F(DirCacheTest, HitsStoreOnlyTheResultCode) {
  const TextView path = u"C:\\Users\\Bob\\Docs";
  Put(path, kFieldUpdateDirsOnly, Scanned(u"ok ", kResultWideString));
  Put(path, kFieldType, Computed(u"type"));
  CacheSlot before = *PeekSlot(cache.get(), path);

  AnsweredRequest hit = Computed(u"changed");
  hit.fromCache = true;
  hit.resultCode = kResultOnDemand;
  hit.groupName = u"G";
  Put(path, kFieldType, hit);  // field 3 hit: nothing at all
  EXPECT_EQ(PeekSlot(cache.get(), path)->LastResult, kResultWideString);
  // The clock moves on so that a hit wrongly renewing the entry would show up as a changed
  // FreshTime.
  ctx.now += 10 * kSec;
  Put(path, kFieldUpdateDirsOnly, hit);
  CacheSlot after = *PeekSlot(cache.get(), path);
  EXPECT_EQ(after.LastResult, kResultOnDemand);
  EXPECT_EQ(after.FreshText, before.FreshText);
  EXPECT_EQ(after.FreshTime, before.FreshTime);
  EXPECT_EQ(after.Flags, before.Flags);

  // Hit facts for a path that lost its slot meanwhile leave the new owner alone.
  Put(u"D:\\x\\Bob\\Docs", kFieldUpdateDirsOnly, Scanned(u"x", kResultWideString));
  Put(path, kFieldUpdateDirsOnly, hit);
  // PeekSlot gives the slot the path falls into, whoever owns it. Here that is D:\x\Bob\Docs,
  // stored with kResultWideString, so kResultOnDemand would betray a stray write.
  EXPECT_EQ(PeekSlot(cache.get(), path)->LastResult, kResultWideString);
}

TEST_F(DirCacheTest, GroupNameAndStoredFields) {
  AnsweredRequest f = Computed(u"3 d");
  f.groupName = u"Documents";
  Put(u"C:\\a.doc", kFieldAge, f);  // the age and age-sort columns store nothing
  Put(u"C:\\a.doc", kFieldAgeSort, f);
  EXPECT_FALSE(PeekSlot(cache.get(), u"C:\\a.doc").has_value());

  f.answer = u"Documents";
  Put(u"C:\\a.doc", kFieldGroupName, f);
  EXPECT_EQ(Get(u"C:\\a.doc", kFieldGroupName).text, u"Documents");
  AnsweredRequest type = Computed(u"a");
  type.groupName = u"Other";
  Put(u"C:\\a.doc", kFieldType, type);  // any request that computed a group renews it
  EXPECT_EQ(Get(u"C:\\a.doc", kFieldGroupName).text, u"Other");
  EXPECT_EQ(Get(u"C:\\a.doc", kFieldType).text, u"a");
  // Each text has its own valid bit: storing the type and the group does not make the sort text
  // usable.
  EXPECT_FALSE(Get(u"C:\\a.doc", kFieldTypeSort).hit);
}

TEST_F(DirCacheTest, DirProcessingNotAllowedSkipsFreshnessLookups) {
  Put(u"C:\\A", kFieldUpdateDirsOnly, Scanned(u"ok ", kResultOnDemand));
  Put(u"C:\\A", kFieldType, Computed(u"type"));
  ctx.DirProcessingAllowed = false;
  // The stored on-demand code and the time since the last call would both favour an on-demand
  // request, so the switch has to rule that out along with the hit.
  ctx.LastCallTime = kNow - 1;
  CacheLookup r = Get(u"C:\\A", kFieldUpdateDirsOnly);
  EXPECT_FALSE(r.hit);
  EXPECT_FALSE(r.onDemand);
  EXPECT_TRUE(Get(u"C:\\A", kFieldType).hit);
}

}  // namespace
}  // namespace plugin
