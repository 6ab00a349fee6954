/*
 * Checks that a slot array starts zeroed, keeps writes and gives up its memory when moved.
 */
#include "KalimoProcs/zero_pages.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zeropages {
namespace {

TEST(ZeroPagesArray, StartsZeroKeepsWritesAndMovesOwnership) {
  int a = 1, b = 2;
  Array<int*> slots(65535);
  ASSERT_EQ(slots.size(), 65535u);
  // With 8-byte pointers, slots 4095 and 4096 meet at byte 32768, a 4 KiB page boundary.
  for (size_t i : {size_t(0), size_t(4095), size_t(4096), size_t(65534)}) EXPECT_EQ(slots[i], nullptr) << i;
  slots[0] = &a;
  slots[65534] = &b;

  Array<int*> moved(std::move(slots));
  EXPECT_EQ(slots.size(), 0u);
  EXPECT_EQ(moved[0], &a);
  EXPECT_EQ(moved[65534], &b);
  // Move assignment frees the 65535-slot block before taking the new one.
  moved = Array<int*>(3);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0], nullptr);
  EXPECT_EQ(Array<int*>(0).size(), 0u);

  struct Plain {
    uint64_t hash;
    uint8_t state;
  };
  Array<Plain> plain(4096);
  EXPECT_EQ(plain[4095].hash, 0u);
  EXPECT_EQ(plain[4095].state, 0u);
}

}  // namespace
}  // namespace zeropages
