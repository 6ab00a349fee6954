/*
 * Runs the probes on real items in a temporary folder whose times are set beforehand, then tests
 * the conversions alone. Expected dates are made with FileTimeToDayStamp from the ticks that were
 * set, so the probe tests hold under any time zone; the conversions themselves are checked by the
 * round trip at the end.
 */
#include "freshness/item_probes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/win_test_support.h"

namespace freshness {
namespace {

using wintest::TempDir;
using wintest::U;

// Whole seconds in the past, so that both probes agree on the value.
constexpr int64_t kSecond = 10000000;
// Dividing and multiplying by kSecond cuts the fraction off: at 5000.7 seconds, TicksAt(100) is
// 4900 seconds exactly.
int64_t TicksAt(int64_t secondsAgo) { return wintest::TicksAgo(0) / kSecond * kSecond - secondsAgo * kSecond; }

// Wine keeps no creation time of its own on Linux file systems (it reports
// the last-write time for both), so the choice between two different times is
// tested on PickFileTime; here every selector must read the item's date.
TEST(ItemProbes, EqualTimesGiveTheSameDateUnderEverySelector) {
  TempDir dir;
  const std::wstring file = dir / L"a.txt";
  const std::wstring folder = dir / L"sub";
  ASSERT_TRUE(wintest::WriteFileBytes(file, "x"));
  ASSERT_TRUE(wintest::MakeDir(folder));
  // The two items get different times, so a probe that read the wrong one would show.
  const int64_t fileTime = TicksAt(5000), folderTime = TicksAt(100);
  ASSERT_TRUE(wintest::SetFileTicks(file, fileTime, fileTime));
  ASSERT_TRUE(wintest::SetFileTicks(folder, folderTime, folderTime));
  // 0, 7 and -1 are not defined selectors and take the default branch, the earlier time.
  for (int selector : {0, 1, 2, 3, 7, -1}) {
    SCOPED_TRACE(selector);
    uint32_t attributes = 0;
    daystamp::DayStamp date = 0;
    ASSERT_TRUE(GetItemTimeAndAttributes(U(file), selector, selector, attributes, date));
    EXPECT_EQ(attributes & attributes::kDirectory, 0u);
    EXPECT_DOUBLE_EQ(date, FileTimeToDayStamp(fileTime));
    ASSERT_TRUE(GetItemTimeAndAttributes(U(folder), selector, selector, attributes, date));
    EXPECT_NE(attributes & attributes::kDirectory, 0u);
    EXPECT_DOUBLE_EQ(date, FileTimeToDayStamp(folderTime));
  }
}

// Every probe reaches exactly the item named: "a." and "a " are not the
// file "a" beside them (the ordinary form drops their last dot or blank),
// and a bare drive is its root, not the drive's current folder.
TEST(ItemProbes, ProbesReachExactlyTheItemNamed) {
  TempDir dir;
  const std::wstring file = dir / L"a";
  ASSERT_TRUE(wintest::WriteFileBytes(file, "x"));
  // The file "a" is much older than the folders made below, so a probe that dropped the last dot
  // or blank would return a wrong date as well as a missing folder attribute.
  ASSERT_TRUE(wintest::SetFileTicks(file, TicksAt(9000), TicksAt(9000)));
  for (const wchar_t* name : {L"a.", L"a "}) {
    SCOPED_TRACE(std::string(name, name + 2));
    // Without the "\\?\" prefix Windows would strip the last dot or blank, and the folder would
    // collide with the file "a". The probes get the path without it and must arrive at the same
    // item themselves.
    const std::wstring folder = L"\\\\?\\" + (dir / name);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(wintest::SetFileTicks(folder, TicksAt(100), TicksAt(100)));
    const text::Text path = U(dir / name);
    uint32_t attributes = 0;
    daystamp::DayStamp date = 0;
    ASSERT_TRUE(GetItemTimeAndAttributes(path, 2, 2, attributes, date));
    EXPECT_NE(attributes & attributes::kDirectory, 0u);
    EXPECT_DOUBLE_EQ(date, FileTimeToDayStamp(TicksAt(100)));
    EXPECT_NE(GetAttributesOnly(path) & attributes::kDirectory, 0u);
    EXPECT_EQ(GetFileTimeByFind(path, 2), 0) << "a folder: no date from its entry";
    daystamp::DayStamp c = 0, w = 0;
    ASSERT_TRUE(GetDirTimes(path, c, w, attributes));
    EXPECT_DOUBLE_EQ(w, FileTimeToDayStamp(TicksAt(100)));
  }

  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  // Comes after the items were created, since adding an entry changes the folder's last-write
  // time. The unusual age makes this folder recognisable if a bare drive is taken for the current
  // folder.
  ASSERT_TRUE(wintest::SetFileTicks(dir.path.wstring(), TicksAt(123456), TicksAt(123456)));
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path.c_str()));
  // The first two characters, the letter and the colon, with no backslash.
  const text::Text drive = U(dir.path.wstring().substr(0, 2));
  uint32_t bare = 0, root = 0;
  daystamp::DayStamp bareDate = 0, rootDate = 0;
  const bool probed = GetItemTimeAndAttributes(drive, 2, 2, bare, bareDate);
  // Restored before the result is asserted: a failed ASSERT leaves the test at once, and Windows
  // cannot remove a folder that is still the current one.
  SetCurrentDirectoryW(saved);
  ASSERT_TRUE(probed);
  ASSERT_TRUE(GetItemTimeAndAttributes(drive + u"\\", 2, 2, root, rootDate));
  EXPECT_EQ(bareDate, rootDate);
  EXPECT_NE(bareDate, FileTimeToDayStamp(TicksAt(123456))) << "the current folder's date";
}

TEST(ItemProbes, MissingItemsGiveZeroes) {
  TempDir dir;
  // The outputs start with values other than 0, so the checks prove that a failing probe clears
  // them.
  uint32_t attributes = 123;
  daystamp::DayStamp date = 1;
  EXPECT_FALSE(GetItemTimeAndAttributes(U(dir / L"nope"), 2, 2, attributes, date));
  EXPECT_EQ(attributes, 0u);
  EXPECT_EQ(date, 0);
  EXPECT_EQ(GetFileTimeByFind(U(dir / L"nope"), 2), 0);
  EXPECT_EQ(GetAttributesOnly(U(dir / L"nope")), attributes::kNone);
  daystamp::DayStamp c = 1, w = 1;
  EXPECT_FALSE(GetDirTimes(U(dir / L"nope"), c, w, attributes));
  EXPECT_EQ(c, 0);
  EXPECT_EQ(w, 0);
}

TEST(ItemProbes, DirectoryEntryFallbackHasEvenSecondsAndServesFilesOnly) {
  TempDir dir;
  const std::wstring file = dir / L"a.txt";
  ASSERT_TRUE(wintest::WriteFileBytes(file, "x"));
  // 7.5 seconds past a whole second: the DOS form keeps 6.
  const int64_t written = TicksAt(3600) + 7 * kSecond + kSecond / 2;
  ASSERT_TRUE(wintest::SetFileTicks(file, written, written));
  daystamp::DayStamp byFind = GetFileTimeByFind(U(file), 2);
  ASSERT_NE(byFind, 0);
  calendar::CivilTime t;
  ASSERT_TRUE(calendar::Split(byFind, t));
  EXPECT_EQ(t.second % 2, 0);
  EXPECT_EQ(t.millisecond, 0);
  // Rounding down to an even second loses less than two: 7.5 seconds become 6, a loss of 1.5. If
  // the base second is odd, the loss is 0.5.
  EXPECT_NEAR(byFind, FileTimeToDayStamp(written), 2.0 / 86400);
  EXPECT_EQ(GetFileTimeByFind(dir.Dir().substr(0, dir.Dir().size() - 1), 2), 0);  // a folder
}

TEST(ItemProbes, OldTimesOutsideTheDosRangeHaveNoDirectoryEntryDate) {
  TempDir dir;
  const std::wstring file = dir / L"old.txt";
  ASSERT_TRUE(wintest::WriteFileBytes(file, "x"));
  // 1000 seconds after the start of file times, centuries before the first DOS year, 1980.
  ASSERT_TRUE(wintest::SetFileTicks(file, 1000 * kSecond, 1000 * kSecond));  // 1601
  EXPECT_EQ(GetFileTimeByFind(U(file), 2), 0);
}

TEST(ItemProbes, PathsOf300CharactersAreProbedThroughTheLongForm) {
  TempDir dir;
  std::wstring path = dir.path;
  while (path.size() < 280) {
    // Each level adds 41 characters, a backslash and 40 letters. The prefix is needed here because
    // the path grows past MAX_PATH, which is 260.
    path += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr));
  }
  path += L"\\" + std::wstring(300 - path.size() > 5 ? 300 - path.size() : 5, L'f');
  ASSERT_GE(path.size(), 300u);
  // The temporary handle is gone at the end of this statement, so the file, opened without
  // sharing, is closed before the probes run.
  ASSERT_TRUE(win::FileHandle(
      CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
  uint32_t attributes = 0;
  daystamp::DayStamp date = 0;
  EXPECT_TRUE(GetItemTimeAndAttributes(U(path), 2, 2, attributes, date));
  EXPECT_NE(date, 0);
  // Also covers FindFirstFileW, which gets its path from ExactAccessPath and not from ExactName.
  EXPECT_NE(GetFileTimeByFind(U(path), 2), 0);
  daystamp::DayStamp c, w;
  EXPECT_TRUE(GetDirTimes(U(path.substr(0, path.rfind(L'\\'))), c, w, attributes));
  EXPECT_NE(attributes & attributes::kDirectory, 0u);
}

TEST(FileTimeConversions, RoundTripKeepsTheMillisecond) {
  calendar::CivilTime when{2024, 1, 31, 13, 45, 7, 42};
  daystamp::DayStamp stamps[] = {0, 0, 0};
  ASSERT_TRUE(calendar::Compose(when, stamps[0]));
  // This stamp and the next lie at the two ends of the DOS years, with milliseconds close to a
  // full second and just above one.
  ASSERT_TRUE(calendar::Compose({1980, 1, 1, 0, 0, 0, 999}, stamps[1]));
  ASSERT_TRUE(calendar::Compose({2107, 12, 31, 23, 59, 59, 1}, stamps[2]));
  for (daystamp::DayStamp s : stamps) {
    SCOPED_TRACE(s);
    int64_t ft = DayStampToFileTime(s);
    ASSERT_NE(ft, 0);
    // Half a millisecond in days: a day stamp is a floating-point number, so exact equality cannot
    // be asked for.
    EXPECT_NEAR(FileTimeToDayStamp(ft), s, 0.0005 / 86400);
    // A file time counts 100-nanosecond ticks, 10000 to the millisecond.
    EXPECT_EQ(ft % 10000, 0);  // whole milliseconds
  }
  EXPECT_EQ(DayStampToFileTime(std::nan("")), 0);
  // Day 0 is 1899-12-30, so 200000 days earlier falls in the 14th century.
  EXPECT_EQ(DayStampToFileTime(-200000), 0);  // before 1601
}

}  // namespace
}  // namespace freshness
