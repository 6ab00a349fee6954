/*
 * Checks the scan rules with small worked cases. For times there are two independent routes:
 * LocalTicks makes the tick count given to DosStampOfLocalTicks, while Dos packs the same moment
 * into DOS fields for DosTimeToDayStamp, and both stamps must be equal. The path and exclusion
 * tests compare against literal spellings instead.
 */
#include "freshness/scan_rules.h"

#include <gtest/gtest.h>

#include "KalimoProcs/calendar.h"
#include "freshness/file_times.h"

namespace freshness {
namespace {

using text::Text;

// Runs budget steps until one is refused; returns how many were taken.
int StepsUntilRefused(int& budget, int limit = 100) {
  // The limit ends the loop for a negative budget, which is never refused; a result equal to the
  // limit therefore means that no refusal was seen.
  int n = 0;
  while (n < limit && TakeBudgetUnit(budget)) ++n;
  return n;
}

TEST(TakeBudgetUnit, CountsDownStopsAtZeroAndStaysThere) {
  int budget = 3;
  // From 3 the counter goes to 2 and 1, both granted, and then to 0, which is refused.
  EXPECT_EQ(StepsUntilRefused(budget), 2) << "the step that reaches 0 is refused";
  EXPECT_EQ(budget, 0);
  // The levels above the one that used the budget up are refused too.
  EXPECT_FALSE(TakeBudgetUnit(budget));
  EXPECT_EQ(budget, 0);

  int unlimited = -1;
  EXPECT_EQ(StepsUntilRefused(unlimited, 1000), 1000);
  EXPECT_EQ(unlimited, -1) << "no limit never counts towards an overflow";
  int none = 0;
  EXPECT_FALSE(TakeBudgetUnit(none));
}

// Local ticks of a date and time, for comparing with the DOS fields.
int64_t LocalTicks(int y, int mo, int d, int h, int mi, int s, int64_t extraTicks = 0) {
  long long day;
  EXPECT_TRUE(calendar::DayNumberOf(y, mo, d, day));
  // The day is a long long, so the whole sum is done in 64 bits. 1980-01-01 is day 29221, giving
  // 138426 days or 11960006400 seconds since 1601 before the factor for ticks.
  return ((day + 109205) * 86400 + h * 3600 + mi * 60 + s) * 10000000LL + extraTicks;
}

uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  // The date fills the high 16 bits and the time the low 16. For 2024-01-31 13:45:06 the date is
  // 44 << 9 | 1 << 5 | 31 = 22591 and the time 13 << 11 | 45 << 5 | 3 = 28067. Seconds are stored
  // halved, so 6 and 7 pack alike.
  return (uint32_t((y - 1980) << 9 | mo << 5 | d) << 16) | uint32_t(h << 11 | mi << 5 | s / 2);
}

TEST(DosStampOfLocalTicks, EqualsTheDosFieldsAndHasNoValueOutsideTheirYears) {
  struct Case {
    const char* name;
    int64_t ticks;
    bool has;
    uint32_t dos;  // what the system's DOS fields hold for it
  } cases[] = {
      {"even second", LocalTicks(2024, 1, 31, 13, 45, 6), true, Dos(2024, 1, 31, 13, 45, 6)},
      {"odd second rounds down", LocalTicks(2024, 1, 31, 13, 45, 7), true, Dos(2024, 1, 31, 13, 45, 6)},
      {"fractions are dropped", LocalTicks(2024, 2, 29, 23, 59, 59, 9999999), true, Dos(2024, 2, 29, 23, 59, 58)},
      {"first DOS instant", LocalTicks(1980, 1, 1, 0, 0, 0), true, Dos(1980, 1, 1, 0, 0, 0)},
      {"last DOS second", LocalTicks(2107, 12, 31, 23, 59, 59), true, Dos(2107, 12, 31, 23, 59, 58)},
      {"just before 1980", LocalTicks(1979, 12, 31, 23, 59, 59), false, 0},
      {"1970", LocalTicks(1970, 1, 1, 0, 0, 0), false, 0},
      {"2108", LocalTicks(2108, 1, 1, 0, 0, 0), false, 0},
      {"negative ticks", -1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<daystamp::DayStamp> got = DosStampOfLocalTicks(c.ticks);
    // A fatal check, because the lines below dereference the result.
    ASSERT_EQ(got.has_value(), c.has);
    // Cases without a stamp carry 0 as a placeholder for the fields, which must not be converted.
    if (!c.has) continue;
    std::optional<daystamp::DayStamp> viaFields = DosTimeToDayStamp(c.dos);
    ASSERT_TRUE(viaFields);
    EXPECT_EQ(*got, *viaFields) << "bit for bit, so both ways compare equal";
    EXPECT_TRUE(InDosRange(*got));
  }
  EXPECT_FALSE(InDosRange(0));
  // A millionth of a day, under a tenth of a second, before 1980-01-01 is already outside.
  EXPECT_FALSE(InDosRange(29221.0 - 1e-6));
}

TEST(ChildPaths, JoinWithoutDoubledSeparatorsAndKeepTheForm) {
  EXPECT_EQ(ChildHostPath(u"C:\\", u"a"), u"C:\\a");
  EXPECT_EQ(ChildHostPath(u"C:\\x", u"a."), u"C:\\x\\a.");
  // The prefix comes from the parent, not from the length, as this path is short.
  EXPECT_EQ(ChildAccessPath(u"\\\\?\\C:\\x", u"a."), u"\\\\?\\C:\\x\\a.");
  EXPECT_EQ(ChildAccessPath(u"C:\\x", u"a"), u"C:\\x\\a") << "a short unprefixed parent stays as it is";
  // The parent alone has 273 characters, so its child needs the long form although the parent was
  // given without it.
  const Text deep = u"C:\\" + Text(270, u'd');
  EXPECT_EQ(ChildAccessPath(deep, u"a"), u"\\\\?\\" + deep + u"\\a") << "crossing 260 gets the long form";
}

TEST(NormalisedFolderPath, OneSpellingPerFolder) {
  struct Case {
    const char* name;
    Text path, normalised;
  } cases[] = {
      {"plain", u"C:\\a\\b", u"C:\\a\\b"},
      {"trailing separator", u"C:\\a\\b\\", u"C:\\a\\b"},
      {"several trailing separators", u"C:\\a\\b\\\\", u"C:\\a\\b"},
      {"forward slashes", u"C:/a/b/", u"C:\\a\\b"},
      {"doubled separators", u"C:\\a\\\\b", u"C:\\a\\b"},
      {"long-path prefix", u"\\\\?\\C:\\a\\b", u"C:\\a\\b"},
      {"drive root keeps its separator", u"C:\\", u"C:\\"},
      {"bare drive is its root", u"Z:", u"Z:\\"},
      {"UNC keeps its leading pair", u"\\\\server\\share\\x\\", u"\\\\server\\share\\x"},
      {"long UNC", u"\\\\?\\UNC\\server\\share\\x", u"\\\\server\\share\\x"},
      {"UNC written with slashes", u"//server/share", u"\\\\server\\share"},
      {"a dot ending a name is kept", u"C:\\a.\\", u"C:\\a."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalisedFolderPath(c.path), c.normalised);
  }
}

TEST(IsExcludedPath, FragmentsMatchAnywhereInTheLowerCasePath) {
  // The first fragment has no separators at its ends, so it also matches a folder itself; the
  // second ends in one and needs something below the folder.
  ExcludeLists lists = ParseExcludeDirs(u"windows\\winsxs;\\tmp\\cache\\");
  EXPECT_TRUE(IsExcludedPath(lists, u"c:\\windows\\winsxs\\x"));
  EXPECT_TRUE(IsExcludedPath(lists, u"c:\\windows\\winsxs"));
  // One letter short of the fragment, so nothing matches.
  EXPECT_FALSE(IsExcludedPath(lists, u"c:\\windows\\winsx"));
  EXPECT_TRUE(IsExcludedPath(lists, u"d:\\tmp\\cache\\a"));
  EXPECT_FALSE(IsExcludedPath(lists, u"d:\\tmp\\cache")) << "a fragment with a trailing separator spares the folder itself";
}

}  // namespace
}  // namespace freshness
