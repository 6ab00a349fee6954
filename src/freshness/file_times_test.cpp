/*
 * Checks the DOS conversion against known day numbers and impossible fields, and the selector with
 * unequal and equal times. Dos packs the fields without checking them, which is what lets the
 * tests build invalid dates.
 */
#include "freshness/file_times.h"

#include <gtest/gtest.h>

namespace freshness {
namespace {

uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  // The halving drops an odd second: 7 / 2 is stored as 3 and read back as 6.
  return (uint32_t((y - 1980) << 9 | mo << 5 | d) << 16) | uint32_t(h << 11 | mi << 5 | s / 2);
}

TEST(DosTime, ConvertsWithTwoSecondResolution) {
  auto t = DosTimeToDayStamp(Dos(2024, 1, 31, 13, 45, 7));  // 7 s is stored as 6
  ASSERT_TRUE(t);
  // 45322 is the day number of 2024-01-31, and the time of day is added as a fraction of 86400
  // seconds.
  EXPECT_NEAR(*t, 45322.0 + (13 * 3600 + 45 * 60 + 6) / 86400.0, 1e-9);
  auto first = DosTimeToDayStamp(Dos(1980, 1, 1, 0, 0, 0));
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(*first, 29221.0);
}

TEST(DosTime, InvalidFieldsHaveNoDate) {
  // The first value has month 0 and day 0, the last one month 15. Hour 24 and minute 60 still fit
  // their bit fields, so the conversion has to reject them.
  const uint32_t bad[] = {0, Dos(2024, 13, 1, 0, 0, 0), Dos(2024, 2, 30, 0, 0, 0), Dos(2024, 1, 1, 24, 0, 0),
                          Dos(2024, 1, 1, 0, 60, 0), 0xFFFFFFFF};
  for (uint32_t v : bad) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(DosTimeToDayStamp(v));
  }
}

TEST(PickFileTime, SelectorsChooseCreationWriteLaterOrEarlier) {
  const int64_t created = 200, written = 100;  // a copied file: created after its last write
  struct Case {
    int selector;
    int64_t expected;
  } cases[] = {{1, created}, {2, written}, {3, created}, {0, written}, {7, written}, {-1, written}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(PickFileTime(c.selector, created, written), c.expected);
    // With equal times every selector must give the same value.
    EXPECT_EQ(PickFileTime(c.selector, 5, 5), 5);
  }
}

}  // namespace
}  // namespace freshness
