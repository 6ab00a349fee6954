#include "EverythingIPC/ev_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace everything {
namespace {

using text::Text;

constexpr uint32_t kTtl = 30000;
constexpr uint64_t kT0 = 5000000;

EvCacheClock At(uint64_t now, uint32_t generation = 0, uint32_t ttl = kTtl) { return {now, ttl, generation}; }

// Two different keys that land in the same slot.
std::pair<Text, Text> CollidingKeys(Text prefix, size_t modulo = kEvTableSlots) {
  std::vector<Text> seen(modulo);
  for (int i = 0;; ++i) {
    Text key = prefix + text::Decimal(i);
    Text& other = seen[EvPathHash(key) % modulo];
    if (!other.empty()) return {other, key};
    other = key;
  }
}

TEST(EvPathHash, Fnv1aOverWholeUtf16Units) {
  EXPECT_EQ(EvPathHash(u""), 0x1DC5u);
  EXPECT_EQ(EvPathHash(u"a"), 0x292Cu);
  EXPECT_EQ(EvPathHash(u"\u0100"), 0x0A1Fu);  // one unit of 0x100, not two bytes
  for (const char16_t* key : {u"C:\\data\\x", u"\\\\srv\\share", u"\U0001F600"}) EXPECT_LT(EvPathHash(key), 16384u);
}

class EvTablesTest : public ::testing::Test {
 protected:
  std::unique_ptr<EvTables> t = std::make_unique<EvTables>();
};

TEST_F(EvTablesTest, LookupsFindOnlyTheSameKeyGenerationAndLifetime) {
  DateStore(*t, u"C:\\Data", 45000.5, At(kT0));
  SizeStore(*t, u"C:\\Data", 2048, At(kT0));
  struct Case {
    const char* name;
    const char16_t* key;
    EvCacheClock clock;
    bool found;
  } cases[] = {
      {"same key at once", u"C:\\Data", At(kT0), true},
      {"29.999 s later", u"C:\\Data", At(kT0 + 29999), true},
      {"30.000 s later", u"C:\\Data", At(kT0 + 30000), false},
      {"other letter case", u"C:\\DATA", At(kT0), false},
      {"trailing backslash", u"C:\\Data\\", At(kT0), false},
      {"after a refresh", u"C:\\Data", At(kT0, 1), false},
      {"time to live 0", u"C:\\Data", At(kT0, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    daystamp::DayStamp date = 0;
    int64_t size = 0;
    EXPECT_EQ(DateLookup(*t, c.key, c.clock, date), c.found);
    EXPECT_EQ(SizeLookup(*t, c.key, c.clock, size), c.found);
    if (c.found) {
      EXPECT_EQ(date, 45000.5);
      EXPECT_EQ(size, 2048);
    }
  }
}

TEST_F(EvTablesTest, ASlotBelongsToTheLastKeyStored) {
  const auto [first, second] = CollidingKeys(u"C:\\dir");
  daystamp::DayStamp date = 0;
  DateStore(*t, first, 1.0, At(kT0));
  DateStore(*t, second, 2.0, At(kT0));
  EXPECT_FALSE(DateLookup(*t, first, At(kT0), date));
  ASSERT_TRUE(DateLookup(*t, second, At(kT0), date));
  EXPECT_EQ(date, 2.0);

  // A store under a new generation forgets the old value even for the same key.
  int64_t size = 0;
  SizeStore(*t, first, 10, At(kT0, 0));
  DateStore(*t, first, 3.0, At(kT0, 0));
  SizeStore(*t, second, 20, At(kT0, 1));
  EXPECT_FALSE(SizeLookup(*t, first, At(kT0, 0), size));
  EXPECT_TRUE(DateLookup(*t, first, At(kT0, 0), date));  // the date table is a table of its own
}

TEST_F(EvTablesTest, PanelAttemptsRunOncePerParentGenerationAndLifetime) {
  const Text parent = u"C:\\data\\";
  EXPECT_TRUE(ClaimPanelAttempt(*t, parent, kPanelKindAge, At(kT0), 300));
  TEvPanelAttempt& slot = PanelAttemptSlot(*t, parent, kPanelKindAge);
  EXPECT_EQ(slot.Path, parent);
  slot.Passes = 3;
  slot.Done = true;
  slot.Excluded = u"\"C:\\data\\a\\\"";

  struct Case {
    const char* name;
    const char16_t* parent;
    int kind;
    EvCacheClock clock;
    uint32_t remaining;
    bool claimed;
  } cases[] = {
      {"same parent within the lifetime", u"C:\\data\\", kPanelKindAge, At(kT0 + 29999), 300, false},
      {"the other kind has its own table", u"C:\\data\\", kPanelKindSize, At(kT0), 300, true},
      {"empty parent", u"", kPanelKindAge, At(kT0), 300, false},
      {"time to live 0", u"C:\\other\\", kPanelKindAge, At(kT0, 0, 0), 300, false},
      {"no budget left", u"C:\\other\\", kPanelKindAge, At(kT0), 0, false},
      {"other letter case is another parent", u"C:\\DATA\\", kPanelKindAge, At(kT0), 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClaimPanelAttempt(*t, c.parent, c.kind, c.clock, c.remaining), c.claimed);
  }

  struct Renewal {
    const char* name;
    EvCacheClock clock;
  } renewals[] = {{"lifetime over", At(kT0 + 30000)}, {"after a refresh", At(kT0, 1)}};
  for (const Renewal& r : renewals) {
    SCOPED_TRACE(r.name);
    auto fresh = std::make_unique<EvTables>();
    ASSERT_TRUE(ClaimPanelAttempt(*fresh, parent, kPanelKindAge, At(kT0), 300));
    TEvPanelAttempt& batch = PanelAttemptSlot(*fresh, parent, kPanelKindAge);
    batch.Passes = 3;
    batch.Done = true;
    batch.Excluded = u"x";
    ASSERT_TRUE(ClaimPanelAttempt(*fresh, parent, kPanelKindAge, r.clock, 300));
    EXPECT_EQ(batch.Passes, 0);
    EXPECT_FALSE(batch.Done);
    EXPECT_TRUE(batch.Excluded.empty());
  }

  // Another parent in the same slot takes it over.
  const auto [a, b] = CollidingKeys(u"C:\\p", kEvAttemptSlots);
  EXPECT_TRUE(ClaimPanelAttempt(*t, a, kPanelKindAge, At(kT0), 300));
  EXPECT_TRUE(ClaimPanelAttempt(*t, b, kPanelKindAge, At(kT0), 300));
  EXPECT_TRUE(ClaimPanelAttempt(*t, a, kPanelKindAge, At(kT0), 300));
}

// Keys of `units` units that land in different slots of the table.
std::vector<Text> KeysInSlotsOfTheirOwn(size_t count, size_t units) {
  std::vector<Text> keys;
  std::vector<bool> used(kEvTableSlots);
  for (int i = 0; keys.size() < count; ++i) {
    Text key = u"C:\\" + text::Decimal(i) + u"\\";
    key.resize(units, u'n');
    if (!used[EvPathHash(key)]) {
      used[EvPathHash(key)] = true;
      keys.push_back(key);
    }
  }
  return keys;
}

// Names the service sends may be 32,767 units long. What a table keeps of
// them is bounded: past the bound a store is dropped (the value is asked for
// again next time), until entries past their time to live give theirs back.
TEST_F(EvTablesTest, TheNamesATableKeepsAreBounded) {
  const size_t fit = kMaxTableKeyUnits / 32767;
  const std::vector<Text> keys = KeysInSlotsOfTheirOwn(fit + 1, 32767);
  for (const Text& key : keys) SizeStore(*t, key, 1, At(kT0));
  int64_t size = 0;
  EXPECT_TRUE(SizeLookup(*t, keys[fit - 1], At(kT0), size));
  EXPECT_FALSE(SizeLookup(*t, keys[fit], At(kT0), size)) << "past the bound";
  EXPECT_LE(t->sizes.keyUnits, kMaxTableKeyUnits);
  const Text small = u"C:\\" + Text(97, u's');  // more than the room left
  SizeStore(*t, small, 2, At(kT0));
  EXPECT_FALSE(SizeLookup(*t, small, At(kT0), size)) << "nothing expired yet";

  // The same key again is no growth.
  SizeStore(*t, keys[0], 5, At(kT0 + 2));
  ASSERT_TRUE(SizeLookup(*t, keys[0], At(kT0 + 2), size));
  EXPECT_EQ(size, 5);

  // Once the others expired, new keys are kept again, and the long names'
  // memory is gone.
  SizeStore(*t, small, 2, At(kT0 + kTtl + 1));
  EXPECT_TRUE(SizeLookup(*t, small, At(kT0 + kTtl + 1), size));
  EXPECT_TRUE(SizeLookup(*t, keys[0], At(kT0 + kTtl + 1), size));
  EXPECT_EQ(t->sizes.keyUnits, 32767u + small.size());

  // A slot taken over by a short key gives the long key's units back.
  auto fresh = std::make_unique<EvTables>();
  const Text longKey = u"C:\\" + Text(30000, u'x');
  Text shortKey;
  for (int i = 0; shortKey.empty() || EvPathHash(shortKey) != EvPathHash(longKey); ++i)
    shortKey = u"C:\\" + text::Decimal(i);
  DateStore(*fresh, longKey, 1.0, At(kT0));
  EXPECT_EQ(fresh->dates.keyUnits, longKey.size());
  DateStore(*fresh, shortKey, 2.0, At(kT0));
  EXPECT_EQ(fresh->dates.keyUnits, shortKey.size());
}

TEST_F(EvTablesTest, TheSizesAllBatchesKeepAreBounded) {
  const Text parent = u"C:\\p\\";
  ASSERT_TRUE(ClaimPanelAttempt(*t, parent, kPanelKindSize, At(kT0), 300));
  TEvPanelAttempt& batch = PanelAttemptSlot(*t, parent, kPanelKindSize);
  const Text name = parent + Text(32767 - parent.size(), u'n');
  size_t kept = 0;
  for (int i = 0; i < 100; ++i) {
    Text child = name;
    child[parent.size()] = char16_t(u'A' + i % 26);
    child[parent.size() + 1] = char16_t(u'A' + i / 26);
    KeepBatchSize(*t, batch, child, i);
    kept = batch.Sizes.size();
  }
  EXPECT_EQ(kept, kMaxBatchNameUnits / (32767 + kBatchEntryUnits));
  EXPECT_LE(t->batchUnits, kMaxBatchNameUnits);

  // A new size batch lets go of the batches that expired.
  const Text other = u"C:\\q\\";
  ASSERT_NE(&PanelAttemptSlot(*t, other, kPanelKindSize), &batch);
  ASSERT_TRUE(ClaimPanelAttempt(*t, other, kPanelKindSize, At(kT0 + kTtl), 300));
  EXPECT_EQ(t->batchUnits, 0u);
  EXPECT_TRUE(batch.Sizes.empty());
  TEvPanelAttempt& next = PanelAttemptSlot(*t, other, kPanelKindSize);
  KeepBatchSize(*t, next, other + u"x", 7);
  int64_t size = 0;
  EXPECT_TRUE(PanelSizeLookup(*t, other, other + u"x", At(kT0 + kTtl), size));
  EXPECT_EQ(size, 7);
}

}  // namespace
}  // namespace everything
