#include "lock/lock_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lockcol {
namespace {

TEST(LockPathHash, FnvOneAOverCodeUnitsWithAsciiLettersFolded) {
  struct Case {
    const char16_t* path;
    uint64_t hash;
  } cases[] = {
      {u"", 0xcbf29ce484222325ULL},
      {u"a", 0xaf63dc4c8601ec8cULL},
      {u"A", 0xaf63dc4c8601ec8cULL},
      {u"foobar", 0x85944171f73967e8ULL},
      {u"C:\\Dir\\File.TXT", 0xdbdc086739036d8dULL},
      {u"c:\\dir\\file.txt", 0xdbdc086739036d8dULL},
      // The whole 16-bit unit counts, and only A-Z are folded.
      {u"\u0161", 0xaf62dc4c8600398cULL},
      {u"\u00C4", 0xaf64794c8602f753ULL},
      {u"\u00E4", 0xaf64594c8602c0f3ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.path));
    EXPECT_EQ(LockPathHash(c.path), c.hash);
  }
}

struct NetTableTest : ::testing::Test {
  void SetUp() override { InitLockTable(); }
  void TearDown() override { DeleteLockTable(); }
};

TEST_F(NetTableTest, AnswersWithinTheLifetimeOnly) {
  const uint64_t h = LockPathHash(u"\\\\srv\\share\\a.txt");
  StoreNetTable(h, LockState::kLocked, 1000);
  struct Case {
    uint64_t now;
    uint32_t lifetime;
    bool found;
  } cases[] = {
      {1000, 5000, true}, {5999, 5000, true}, {6000, 5000, false}, {1000, 0, false},
      // A tick count behind the entry's (another thread stored later) is far
      // away when compared unsigned.
      {999, 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " lifetime " << c.lifetime);
    auto state = LookupNetTable(h, c.now, c.lifetime);
    ASSERT_EQ(state.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*state, LockState::kLocked);
    }
  }
  // The tick counter passing 2^64 keeps the lifetime.
  StoreNetTable(h, LockState::kAccess, UINT64_MAX - 10);
  EXPECT_EQ(LookupNetTable(h, 100, 5000), LockState::kAccess);
}

// Paths of one group whose hashes also agree in all their other low bits.
uint64_t InGroup(int n) { return (uint64_t(n) << 40) | 0x2ABu; }

TEST_F(NetTableTest, AGroupKeepsFourPathsAndANewerOneTakesTheOldest) {
  struct Store {
    int path;
    uint64_t tick;
    LockState state = LockState::kAccess;
  };
  struct Case {
    const char* name;
    std::vector<Store> stores;
    uint64_t now;
    std::vector<int> kept, gone;
  } cases[] = {
      {"four paths of one group all stay", {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, 40, {1, 2, 3, 4}, {}},
      {"a fifth takes the entry written first", {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}, 50, {2, 3, 4, 5}, {1}},
      {"storing a held path again makes it the newest",
       {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {1, 45}, {5, 50}},
       50,
       {1, 3, 4, 5},
       {2}},
      {"the oldest is judged from now, across the tick counter's wrap",
       {{1, UINT64_MAX - 5}, {2, UINT64_MAX - 30}, {3, 2}, {4, 4}, {5, 6}},
       6,
       {1, 3, 4, 5},
       {2}},
      // Another thread stamped an entry after this thread read the clock: the
      // lookup already takes it for expired, so it goes first.
      {"an entry stamped after now goes first", {{1, 10}, {2, 90}, {3, 30}, {4, 40}, {5, 50}}, 50, {1, 3, 4, 5}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearNetTable();
    for (const Store& st : c.stores) StoreNetTable(InGroup(st.path), st.state, st.tick);
    for (int p : c.kept) EXPECT_EQ(LookupNetTable(InGroup(p), c.now, 5000), LockState::kAccess) << "path " << p;
    for (int p : c.gone) EXPECT_FALSE(LookupNetTable(InGroup(p), c.now, 5000)) << "path " << p;
  }
}

TEST_F(NetTableTest, StoringAHeldPathAgainTakesNoSecondEntry) {
  const uint64_t a = InGroup(1);
  StoreNetTable(a, LockState::kLocked, 10);
  StoreNetTable(a, LockState::kAccess, 3000);
  // Only the newer answer exists: its state, and its lifetime from 3000.
  EXPECT_EQ(LookupNetTable(a, 6000, 5000), LockState::kAccess);
  // The three other entries are still free for three other paths.
  for (int p = 2; p <= 4; ++p) StoreNetTable(InGroup(p), LockState::kLocked, 4000);
  EXPECT_EQ(LookupNetTable(a, 6000, 5000), LockState::kAccess);
  for (int p = 2; p <= 4; ++p) EXPECT_EQ(LookupNetTable(InGroup(p), 6000, 5000), LockState::kLocked) << p;
}

TEST_F(NetTableTest, HashesOfOneGroupAnswerOnlyForThemselves) {
  const uint64_t group = 0x2AB, a = group | uint64_t(1) << 10;
  StoreNetTable(a, LockState::kLocked, 10);
  const uint64_t others[] = {group | uint64_t(1) << 11, a | uint64_t(1) << 63, group};
  for (uint64_t other : others) {
    SCOPED_TRACE(testing::Message() << std::hex << other);
    EXPECT_FALSE(LookupNetTable(other, 10, 5000));
  }
  EXPECT_EQ(LookupNetTable(a, 10, 5000), LockState::kLocked);
}

TEST_F(NetTableTest, ClearingEmptiesEveryEntry) {
  // 4,096 hashes, four to each group: every entry is taken.
  for (uint64_t h = 1; h <= 4096; ++h) StoreNetTable(h, LockState::kAccess, 0);
  for (uint64_t h = 1; h <= 4096; ++h) ASSERT_TRUE(LookupNetTable(h, 0, 5000)) << h;
  ClearNetTable();
  for (uint64_t h = 1; h <= 4096; ++h) ASSERT_FALSE(LookupNetTable(h, 0, 5000)) << h;
}

TEST(NetTableLifetime, BeforeStartUpAndAfterUnloadNothingIsKept) {
  StoreNetTable(7, LockState::kAccess, 0);
  EXPECT_FALSE(LookupNetTable(7, 0, 5000));
  ClearNetTable();  // harmless
  InitLockTable();
  StoreNetTable(7, LockState::kAccess, 0);
  EXPECT_EQ(LookupNetTable(7, 0, 5000), LockState::kAccess);
  DeleteLockTable();
  DeleteLockTable();
  EXPECT_FALSE(LookupNetTable(7, 0, 5000));
  StoreNetTable(7, LockState::kAccess, 0);
  InitLockTable();
  EXPECT_FALSE(LookupNetTable(7, 0, 5000)) << "a new table starts empty";
  DeleteLockTable();
}

// Requests on the host's two threads while the plugin is unloaded and loaded
// again: no request may read a table that is being freed (AddressSanitizer
// and ThreadSanitizer builds watch this).
TEST(NetTableLifetime, RequestsRacingAnUnloadReadNoFreedTable) {
  InitLockTable();
  std::atomic<bool> done{false};
  std::vector<std::thread> requests;
  for (int t = 0; t < 2; ++t) {
    requests.emplace_back([&, t] {
      for (uint64_t i = 1; !done.load(); ++i) {
        StoreNetTable(i * 2 + uint64_t(t), LockState::kLocked, i);
        LookupNetTable(i * 2 + uint64_t(t), i, 5000);
        if (i % 64 == 0) ClearNetTable();
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    DeleteLockTable();
    InitLockTable();
  }
  done.store(true);
  for (auto& r : requests) r.join();
  DeleteLockTable();
}

}  // namespace
}  // namespace lockcol
