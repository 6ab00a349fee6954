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
      // A tick count behind the slot's (another thread stored later) is far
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
}

TEST_F(NetTableTest, ASlotHoldsOnePathAndTheNewerWins) {
  const uint64_t a = 0x1234000000000ABCULL, b = 0x5678000000000ABCULL;  // same slot 0xABC
  StoreNetTable(a, LockState::kAccess, 10);
  EXPECT_EQ(LookupNetTable(a, 10, 5000), LockState::kAccess);
  EXPECT_FALSE(LookupNetTable(b, 10, 5000));
  StoreNetTable(b, LockState::kLocked, 20);
  EXPECT_FALSE(LookupNetTable(a, 20, 5000));
  EXPECT_EQ(LookupNetTable(b, 20, 5000), LockState::kLocked);
  // The tick counter passing 2^64 keeps the lifetime.
  StoreNetTable(a, LockState::kAccess, UINT64_MAX - 10);
  EXPECT_EQ(LookupNetTable(a, 100, 5000), LockState::kAccess);
}

TEST_F(NetTableTest, ClearingEmptiesEverySlot) {
  for (uint64_t h = 1; h <= 4096; ++h) StoreNetTable(h, LockState::kAccess, 0);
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
