/*
 * Checks the date decision and the creation-time rule on plain values, without touching a disk.
 * Tables pair each input with the plan or times it must give, all on one day and mostly with a
 * margin of one minute. The last test chains the two functions as successive walks do: the times
 * one plan writes go through ApplyCreationRule and then into the next DecideDate.
 */
#include "freshness/date_update.h"

#include <gtest/gtest.h>

#include "KalimoProcs/calendar.h"
#include "freshness/dir_scan.h"

namespace freshness {
namespace {

// 2024-03-10 at the given local time.
DayStamp At(int h, int m, int s, int ms = 0) {
  // A failed Compose is reported and leaves 0, which the code under test reads as "none". EXPECT
  // is used because ASSERT cannot return from a function with a result.
  DayStamp d = 0;
  EXPECT_TRUE(calendar::Compose({2024, 3, 10, h, m, s, ms}, d));
  return d;
}

// A DayStamp counts in days, so this is one minute, or 60000 once DecideDate has turned it into
// milliseconds.
constexpr DayStamp kMinuteMargin = 60.0 / 86400.0;

struct Expected {
  int status;
  DayStamp reported;
  bool write;
  DayStamp creation;   // written creation, 0 for none
  DayStamp lastWrite;  // written last-write, 0 for none
};

// The tolerance of 1e-9 day is about 0.09 ms, finer than the millisecond the dates are compared
// at. failureIsReported is not looked at here; it has its own test.
void Check(const DatePlan& p, const Expected& e) {
  EXPECT_EQ(p.status, e.status);
  EXPECT_NEAR(p.reported, e.reported, 1e-9);
  EXPECT_EQ(p.write, e.write);
  EXPECT_NEAR(p.writeCreation, e.creation, 1e-9);
  EXPECT_NEAR(p.writeLastWrite, e.lastWrite, 1e-9);
}

TEST(DecideDate, MarginAbortedWalksAndCreationModes) {
  // The margin is inclusive: 9:59:00 is exactly 60000 ms before this time and is still kept, while
  // 10:02:00 is 120000 ms after it and moves the date. In the first mode 1 case the date stops at
  // 9:55:01, still 299 seconds earlier than this, so it counts as moved earlier.
  const DayStamp w = At(10, 0, 0);
  struct Case {
    const char* name;
    DateInput in;
    Expected out;
  } cases[] = {
      {"nothing found", {At(9, 0, 0), w, 0, false, 0, 2, kMinuteMargin}, {0, w, false, 0, 0}},
      {"newer within the margin", {At(9, 0, 0), w, At(10, 0, 50), false, 0, 2, kMinuteMargin}, {0, w, false, 0, 0}},
      {"older within the margin", {At(9, 0, 0), w, At(9, 59, 0), false, 0, 2, kMinuteMargin}, {0, w, false, 0, 0}},
      {"newer: moved later", {At(9, 0, 0), w, At(10, 2, 0), false, 0, 2, kMinuteMargin},
       {2, At(10, 2, 0), true, 0, At(10, 2, 0)}},
      {"older after a whole walk: moved earlier", {At(9, 0, 0), w, At(9, 50, 0), false, 0, 2, kMinuteMargin},
       {3, At(9, 50, 0), true, 0, At(9, 50, 0)}},
      {"older after a cut-short walk: kept", {At(9, 0, 0), w, At(9, 50, 0), true, 0, 2, kMinuteMargin},
       {0, w, false, 0, 0}},
      {"newer after a cut-short walk: moved later", {At(9, 0, 0), w, At(10, 2, 0), true, 0, 2, kMinuteMargin},
       {2, At(10, 2, 0), true, 0, At(10, 2, 0)}},
      {"mode 1 keeps last-write above creation", {At(9, 55, 0), w, At(9, 50, 0), false, 0, 1, kMinuteMargin},
       {3, At(9, 55, 1), true, 0, At(9, 55, 1)}},
      {"mode 2 marks the creation time", {At(9, 55, 7, 123), w, At(9, 50, 0), false, 0, 2, kMinuteMargin},
       {3, At(9, 50, 0), true, At(9, 55, 0, 700), At(9, 50, 0)}},
      {"mode 0 never writes creation", {At(9, 55, 7, 123), w, At(9, 50, 0), false, 0, 0, kMinuteMargin},
       {3, At(9, 50, 0), true, 0, At(9, 50, 0)}},
      {"modes above 2 move like mode 0", {At(9, 55, 7, 123), w, At(9, 50, 0), false, 0, 3, kMinuteMargin},
       {3, At(9, 50, 0), true, 0, At(9, 50, 0)}},
      {"a noted creation is written back when the date stays",
       {w, w, At(10, 0, 30), false, w, 1, kMinuteMargin}, {0, w, true, w, 0}},
      {"a noted creation goes with a moved date", {w, w, At(10, 5, 0), false, w, 2, kMinuteMargin},
       {2, At(10, 5, 0), true, w, At(10, 5, 0)}},
      // Mode 1 stops at one second above the creation time; a later walk
      // finds the date there and leaves it instead of reporting a move again.
      {"mode 1 at its floor stays", {At(9, 55, 0), At(9, 55, 1), At(9, 50, 0), false, 0, 1, kMinuteMargin},
       {0, At(9, 55, 1), false, 0, 0}},
      // A margin below zero must not let a cut-short walk move a date earlier.
      {"negative margin, cut short, slightly older", {At(9, 0, 0), w, At(9, 59, 58), true, 0, 0, -5.0 / 86400},
       {0, w, false, 0, 0}},
      {"margin 0: a date written before is not rewritten for a rounding difference",
       {At(9, 0, 0), At(9, 50, 0) + 1e-10, At(9, 50, 0), false, 0, 0, 0}, {0, At(9, 50, 0) + 1e-10, false, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Check(DecideDate(c.in), c.out);
  }
}

TEST(DecideDate, OnlyAMovedDateReportsAFailedWrite) {
  EXPECT_TRUE(DecideDate({At(9, 0, 0), At(10, 0, 0), At(11, 0, 0), false, 0, 0, kMinuteMargin}).failureIsReported);
  // One second is within the margin, so the date stays, but the noted creation time still asks for
  // a write. That is the write whose failure goes unreported.
  EXPECT_FALSE(DecideDate({At(10, 0, 0), At(10, 0, 0), At(10, 0, 1), false, At(10, 0, 0), 1, kMinuteMargin})
                   .failureIsReported);
}

// A marker needs both parts: 11:00:10.700 has seconds divisible by 10 and is kept, while
// 11:00:13.700 leaves a remainder of 3 and is replaced by the last-write time.
TEST(CreationRule, ACopiedFolderGetsItsLastWriteAsCreationUnlessMarked) {
  struct Case {
    const char* name;
    DayStamp creation, lastWrite;
    int mode;
    DayStamp creationAfter, noted;
  } cases[] = {
      {"copied folder, mode 1", At(11, 0, 0), At(10, 0, 0), 1, At(10, 0, 0), At(10, 0, 0)},
      {"copied folder, mode 2", At(11, 0, 0), At(10, 0, 0), 2, At(10, 0, 0), At(10, 0, 0)},
      {"copied folder, mode 5 applies the rule too", At(11, 0, 0), At(10, 0, 0), 5, At(10, 0, 0), At(10, 0, 0)},
      {"copied folder, mode 0", At(11, 0, 0), At(10, 0, 0), 0, At(11, 0, 0), 0},
      {"negative mode", At(11, 0, 0), At(10, 0, 0), -1, At(11, 0, 0), 0},
      {"marked creation is kept", At(11, 0, 10, 700), At(10, 0, 0), 2, At(11, 0, 10, 700), 0},
      {"700 ms but not a tenth second", At(11, 0, 13, 700), At(10, 0, 0), 2, At(10, 0, 0), At(10, 0, 0)},
      {"creation before last-write", At(9, 0, 0), At(10, 0, 0), 2, At(9, 0, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `noted` starts at 0 and the rule sets it only when it replaces the creation time, so 0
    // afterwards means nothing is to be written back.
    DayStamp creation = c.creation, noted = 0;
    ApplyCreationRule(creation, c.lastWrite, c.mode, noted);
    EXPECT_NEAR(creation, c.creationAfter, 1e-9);
    EXPECT_NEAR(noted, c.noted, 1e-9);
  }
}

// The walk after a mode-2 move finds a marked creation later than the
// last-write time and leaves both alone.
TEST(CreationRule, AMarkWrittenByAMoveIsRecognisedByTheNextWalk) {
  // The content date 9:50 lies before the creation time, so mode 2 plans 9:55:07.123 to be written
  // as 9:55:00.700.
  DatePlan first = DecideDate({At(9, 55, 7, 123), At(10, 0, 0), At(9, 50, 0), false, 0, 2, kMinuteMargin});
  ASSERT_TRUE(first.write);
  DayStamp creation = first.writeCreation, noted = 0;
  EXPECT_TRUE(HasCreationMarker(creation));
  ApplyCreationRule(creation, first.writeLastWrite, 2, noted);
  // The creation time is still later than the last-write time of 9:50, so only the marker keeps
  // the rule from replacing it.
  EXPECT_EQ(noted, 0);
  // The content date now equals the last-write time, so the date is kept; with nothing noted
  // either, there is nothing to write.
  DatePlan second = DecideDate({creation, first.writeLastWrite, At(9, 50, 0), false, noted, 2, kMinuteMargin});
  EXPECT_EQ(second.status, kScanNoChange);
  EXPECT_FALSE(second.write);
}

}  // namespace
}  // namespace freshness
