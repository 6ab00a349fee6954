/*
 * Checks stamp conversion against fixed pairs of dates and stamps, then weekdays, rejected input
 * and rounding at midnight. The cases sit mostly at the edges: day 0, a negative stamp with a time
 * of day, and the last millisecond of year 9999.
 */
#include "KalimoProcs/calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calendar {
namespace {

TEST(Calendar, ComposeAndSplitAgree) {
  struct Case {
    CivilTime t;
    double stamp;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{2024, 1, 31, 13, 45, 7, 42}, 45322.0 + (13 * 3600 + 45 * 60 + 7.042) / 86400.0},
      {{1601, 1, 1, 0, 0, 0, 0}, -109205.0},
      {{9999, 12, 31, 23, 59, 59, 999}, 2958465.0 + 86399.999 / 86400.0},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    double out = 0;
    ASSERT_TRUE(Compose(c.t, out));
    // The tolerance of 1e-9 day is about 0.09 ms, finer than the millisecond the fields resolve.
    EXPECT_NEAR(out, c.stamp, 1e-9);
    CivilTime back;
    // Splits the table's stamp, not Compose's result, so each direction is checked on its own.
    ASSERT_TRUE(Split(c.stamp, back));
    EXPECT_EQ(back.year, c.t.year);
    EXPECT_EQ(back.month, c.t.month);
    EXPECT_EQ(back.day, c.t.day);
    EXPECT_EQ(back.hour, c.t.hour);
    EXPECT_EQ(back.minute, c.t.minute);
    EXPECT_EQ(back.second, c.t.second);
    EXPECT_EQ(back.millisecond, c.t.millisecond);
  }
}

TEST(Calendar, DayOfWeekCountsFromSunday) {
  CivilTime t;
  ASSERT_TRUE(Split(45322.5, t));  // 2024-01-31, a Wednesday
  EXPECT_EQ(t.dayOfWeek, 4);
  ASSERT_TRUE(Split(0.0, t));  // 1899-12-30, a Saturday
  EXPECT_EQ(t.dayOfWeek, 7);
}

TEST(Calendar, RejectsWhatHasNoDate) {
  CivilTime t;
  // -693594.5 fails the coarse range check, while 2958466.0 passes it and is refused by the day
  // count.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2958466.0, -693594.5};
  for (double x : bad) {
    SCOPED_TRACE(x);
    EXPECT_FALSE(Split(x, t));
  }
  double out;
  EXPECT_FALSE(Compose({2023, 2, 29}, out));
  EXPECT_FALSE(Compose({2024, 13, 1}, out));
  EXPECT_FALSE(Compose({2024, 1, 1, 24}, out));
}

TEST(Calendar, RoundsToTheNearestMillisecondAcrossMidnight) {
  CivilTime t;
  // 1e-10 day is about 9 microseconds, well under half a millisecond.
  ASSERT_TRUE(Split(45322.0 - 1e-10, t));  // a hair before midnight rounds up into the next day
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.millisecond, 0);
}

}  // namespace
}  // namespace calendar
