/*
 * Checks the text shown for an item's age, then the plural, padding and rounding functions on
 * their own. The fixture tests pin "now" to one moment, place an item some seconds before or after
 * it and compare the whole text, so padding, sign, unit and suffix are tested together. Tests that
 * change settings or the time separator do so on the fixture, and the next call passes the change
 * on.
 */
#include "columns/age_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace columns {
namespace {

// 2024-01-31 13:45:00 local time.
constexpr DayStamp kNow = 45322.0 + (13 * 3600 + 45 * 60) / 86400.0;
// Seconds in a day. Stamps and thresholds count in days, so a threshold of two hours is written
// 7200 / kDay.
constexpr double kDay = 86400.0;

// GoogleTest builds a new fixture for each test, so a changed setting does not reach the next
// test.
struct AgeTextTest : testing::Test {
  config::Settings settings;
  patterns::FormatSettings fs;  // explicit regional settings: time separator ":"

  text::Text AgeSecondsAgo(double seconds, int mode = 1) {
    return AgeText(kNow - seconds / kDay, kNow, mode, settings, fs);
  }
};

// The threshold is compared before rounding: 59.6 s is still below 60 s and only then rounds to
// 60. The unit word follows the plural form of the count, so 21 gives "day" but 11 gives "days".
TEST_F(AgeTextTest, ModeOneDefaults) {
  struct Case {
    const char* name;
    double secondsAgo;
    const char16_t* text;
  } cases[] = {
      {"5 s", 5, u" 5 s"},
      {"59.6 s rounds to 60 and stays in the seconds row", 59.6, u"60 s"},
      {"60 s is not below the seconds threshold", 60, u"  1 m"},
      {"2 s ahead counts as now", -2, u" 0 s"},
      {"10 s ahead", -10, u"+10 s"},
      {"45 min, width 3 from 600", 45 * 60, u" 45 m"},
      {"12 h", 12 * 3600, u"12 h"},
      {"1 day", 1 * kDay, u" 1 day"},
      {"2 days", 2 * kDay, u" 2 days"},
      {"11 days", 11 * kDay, u"11 days"},
      {"21 days", 21 * kDay, u"21 day"},
      {"89.4 days", 89.4 * kDay, u"89 days"},
      {"100 days: year and month", 100 * kDay, u"2023.10"},
      {"200 days ahead: the date, no plus", -200 * kDay, u"2024.08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AgeSecondsAgo(c.secondsAgo), c.text);
  }
}

TEST_F(AgeTextTest, ModesTwoAndThreeShowDateOrTime) {
  EXPECT_EQ(AgeSecondsAgo(kDay, 2), u"2024.01.30");
  EXPECT_EQ(AgeSecondsAgo(kDay, 3), u"13:45");
  fs.TimeSeparator = u'.';
  EXPECT_EQ(AgeSecondsAgo(kDay, 3), u"13.45");
}

TEST_F(AgeTextTest, ModesOutsideOneToThreeCountAsModeOne) {
  for (int mode : {0, 4, -1, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(AgeSecondsAgo(5, mode), u" 5 s");
  }
}

TEST_F(AgeTextTest, ItemsWithoutADate) {
  for (double t : {0.0, std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(AgeText(t, kNow, 1, settings, fs), u"\u2014");
  }
}

TEST_F(AgeTextTest, MonthsTakeTheirWidthFromTheThresholdInDays) {
  // By default 100 days already show as year and month; a limit of 365 days brings them into the
  // months row. The three digits of 365 give width 3, and the plus goes before the padding.
  settings.modes[0].thresholds[config::kMonth] = 365;
  EXPECT_EQ(AgeSecondsAgo(100 * kDay), u"  3 M");
  EXPECT_EQ(AgeSecondsAgo(-100 * kDay), u"+  3 M");
}

TEST_F(AgeTextTest, FillCharacter) {
  settings.age.AgeLeadingChar = u"";
  EXPECT_EQ(AgeSecondsAgo(5), u"5 s");
  settings.age.AgeLeadingChar = u"0";
  EXPECT_EQ(AgeSecondsAgo(5), u"05 s");
  settings.age.AgeLeadingChar = u"\U0001F600";  // the loader keeps a surrogate pair whole
  EXPECT_EQ(AgeSecondsAgo(5), u"\U0001F600" u"5 s");
}

TEST_F(AgeTextTest, ThresholdsAtOrBelowZeroNeverApply) {
  // Five seconds are not below either limit, so hours are the first row left, and 5 / 3600 rounds
  // to 0.
  settings.modes[0].thresholds[config::kSec] = -60 / kDay;
  settings.modes[0].thresholds[config::kMin] = 0;
  EXPECT_EQ(AgeSecondsAgo(5), u" 0 h");
}

TEST_F(AgeTextTest, RowsApplyInLadderOrderEvenWhenThresholdsShrink) {
  // Seconds reach further than minutes here: the seconds row still wins.
  settings.modes[0].thresholds[config::kSec] = 7200 / kDay;
  // 3000 s are 50 minutes, which the minutes row would take too. Four digits fill the width of
  // 7200 exactly.
  EXPECT_EQ(AgeSecondsAgo(3000), u"3000 s");
}

TEST_F(AgeTextTest, HugeCountsAreClampedIntoInt32) {
  auto& m = settings.modes[0];
  // Only the days row can apply. 1e12 has 13 digits, so the ten digits of the clamped count get
  // three blanks in front.
  m.thresholds = {0, 0, 0, 1e12, 0, 0};
  EXPECT_EQ(AgeText(kNow - 1e10, kNow, 1, settings, fs), u"   2147483647 days");
}

TEST_F(AgeTextTest, FullRowAddsSuffixFull) {
  settings.modes[0].SuffixFull = u" ago";
  EXPECT_EQ(AgeSecondsAgo(100 * kDay), u"2023.10 ago");
}

TEST_F(AgeTextTest, FormatThatCannotFormatShowsTheFormattersMessage) {
  settings.modes[0].FullDateTimeFormat = u"a.m.";
  settings.modes[0].SuffixFull = u" ago";
  // The message stands alone, without SuffixFull.
  EXPECT_EQ(AgeSecondsAgo(100 * kDay), u"Illegal character in format string");
  EXPECT_EQ(AgeSecondsAgo(5), u" 5 s");  // rows below the thresholds are unaffected
}

// The last digit decides, except for 11 to 14: 21 and 101 take form 1, 22 and 122 form 2, but 111
// and 112 form 3. The sign does not count.
TEST(PluralForm, Table) {
  struct Case {
    int64_t n;
    int form;
  } cases[] = {{0, 3},  {1, 1},  {2, 2},  {4, 2},   {5, 3},   {11, 3},  {12, 3},  {14, 3},
               {20, 3}, {21, 1}, {22, 2}, {24, 2},  {25, 3},  {30, 3},  {101, 1}, {111, 3},
               {112, 3}, {122, 2}, {2147483647, 3}, {-21, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(PluralForm(c.n), c.form);
  }
}

// Halves round to even before the digits are counted: 2.5 becomes 2 (one digit), 9.5 becomes 10
// (two), 99.5 becomes 100 (three). A longer number is not cut, and only the first character of the
// fill is used.
TEST(PaddedNumber, WidthFromTheRoundedThreshold) {
  struct Case {
    int32_t n;
    double threshold;
    const char16_t* fill;
    const char16_t* text;
  } cases[] = {
      {5, 60, u" ", u" 5"},      {5, 600, u" ", u"  5"},    {123, 60, u" ", u"123"},
      {5, 60, u"", u"5"},        {5, 2.5, u"x", u"5"},      {5, 9.5, u"x", u"x5"},
      {5, 10.5, u"0", u"05"},    {5, 99.5, u"0", u"005"},   {5, 60, u"ab", u"a5"},
      {0, 1e300, u"_", u"__________________0"},  // width capped at 19 digits
      {5, 600, u"\U0001F600", u"\U0001F600\U0001F600" u"5"},  // a surrogate pair is one character
      {5, 60, u"\U0001F600x", u"\U0001F600" u"5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.text));
    EXPECT_EQ(PaddedNumber(c.n, c.threshold, c.fill), c.text);
  }
}

TEST(RoundHalfEvenToInt32, HalvesGoToEvenAndExtremesClamp) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    double x;
    int32_t r;
  } cases[] = {{0.5, 0},         {1.5, 2},          {2.5, 2},          {2.4999, 2},   {2.5001, 3},
               {-0.5, 0},        {-1.5, -2},        {-2.5, -2},        {std::nan(""), 0},
               {1e300, kMax},    {-1e300, kMin},    {2147483646.5, 2147483646},
               {2147483647.4, kMax}, {std::numeric_limits<double>::infinity(), kMax}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RoundHalfEvenToInt32(c.x), c.r);
  }
}

}  // namespace
}  // namespace columns
