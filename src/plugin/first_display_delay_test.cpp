/*
 * Checks how the first-display delay is armed, claimed and ended, on a clock that the tests move
 * by hand. Arm() or the third quick BurstDetector() call arms it, the first claim binds it to a
 * path, and it ends once that path has claimed one age and one size cell or when its second is
 * over. The state is process-wide, so the fixture enables it afresh for each test and disables it
 * afterwards.
 */
#include "plugin/first_display_delay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KalimoProcs/time_source.h"
#include "plugin/host_interface.h"

namespace plugin::firstdisplay {
namespace {

using timesource::ManualClock;

constexpr int kFlag1 = kFlagDelayIfSlow;
constexpr char16_t kX[] = u"C:\\a\\x.txt";

class FirstDisplayDelayTest : public ::testing::Test {
 protected:
  // Ticks stand still between calls to Advance, so limits such as 1000 against 1001 ms can be met
  // exactly. Enable() also resets what an earlier test left in the shared state.
  void SetUp() override {
    ManualClock::Use();
    Enable();
  }
  void TearDown() override {
    Disable();
    timesource::SetForTesting(nullptr);
  }
};

TEST_F(FirstDisplayDelayTest, SortArmsOneAgeAndOneSizeDelayForOnePath) {
  Arm();
  EXPECT_TRUE(Claim(kX, kFieldAge, kFlag1));
  EXPECT_FALSE(Claim(kX, kFieldAge, kFlag1));
  // Both age columns share one kind, so the claim for Age has used up this one too.
  EXPECT_FALSE(Claim(kX, kFieldAgeUpdateDirs, kFlag1));
  // A refusal for the wrong path leaves the size kind unclaimed, which is why the next line still
  // succeeds.
  EXPECT_FALSE(Claim(u"C:\\a\\y.txt", kFieldESize, kFlag1));  // bound to x.txt
  EXPECT_TRUE(Claim(u"c:\\A\\X.TXT", kFieldESize, kFlag1));   // the same path in other case
  // Both kinds handed out: disarmed.
  EXPECT_FALSE(Claim(kX, kFieldESize, kFlag1));
  EXPECT_FALSE(Claim(u"C:\\a\\y.txt", kFieldAge, kFlag1));
}

// The delay bound to one path is claimed by that path as the locale compares
// ignoring case, whichever way the comparison is reached.
TEST_F(FirstDisplayDelayTest, TheBoundPathAsTheLocaleComparesIt) {
  // The bound path claims the age kind and the asked one the size kind, so the path comparison
  // alone decides. The co-op rows make sure the hyphen counts, which a linguistic comparison may
  // give little weight.
  struct Case {
    const char16_t* bound;
    const char16_t* asked;
    bool claimed;
  } cases[] = {
      {u"C:\\a\\x.txt", u"C:\\a\\x.txt", true},
      {u"C:\\a\\x.txt", u"c:\\A\\X.TXT", true},
      {u"C:\\a\\x.txt", u"C:\\a\\x.txt2", false},
      {u"C:\\a\\x.txt", u"C:\\a\\y.txt", false},
      {u"C:\\\u00c4rger\\x", u"c:\\\u00e4rger\\X", true},  // beyond ASCII: the locale decides
      {u"C:\\\u00c4rger\\x", u"C:\\Arger\\x", false},
      {u"C:\\co-op\\x", u"C:\\CO-OP\\X", true},
      {u"C:\\co-op\\x", u"C:\\coop\\x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(text::TextView(c.asked).begin(), text::TextView(c.asked).end()));
    Arm();
    // Has to stop the test on failure: with no path bound, the next claim would bind its own path
    // and succeed whatever it was.
    ASSERT_TRUE(Claim(c.bound, kFieldAge, kFlag1));  // binds the path
    EXPECT_EQ(Claim(c.asked, kFieldESize, kFlag1), c.claimed);
  }
}

TEST_F(FirstDisplayDelayTest, RequestsThatAreNeverDelayed) {
  Arm();
  struct Case {
    const char* name;
    int field, flags;
  } cases[] = {
      {"flag 1 clear", kFieldAge, 0},
      {"only flag 2", kFieldESize, kFlagPassThroughSize},
      {"field 2", kFieldAgeSort, kFlag1},
      {"field 3", kFieldType, kFlag1},
      {"field 4", kFieldTypeSort, kFlag1},
      {"field 5", kFieldGroupName, kFlag1},
      {"field 6", kFieldUpdateDirsOnly, kFlag1},
      {"field 8", kFieldLocked, kFlag1},
      {"field 9 (ESizeDirect)", kFieldESizeDirect, kFlag1},
      {"field -1", -1, kFlag1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Claim(kX, c.field, c.flags));
  }
  // None of them bound the path or used the delay up.
  EXPECT_TRUE(Claim(u"C:\\other", kFieldAgeUpdateDirs, kFlag1 | kFlagPassThroughSize));
}

TEST_F(FirstDisplayDelayTest, ArmingLivesOneSecond) {
  struct Case {
    const char* name;
    uint64_t afterMs;
    bool delayed;
  } cases[] = {{"1000 ms", 1000, true}, {"1001 ms", 1001, false}};
  // The delay lapses when the gap is greater than 1000 ms, so exactly 1000 still counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arm();
    ManualClock::Advance(c.afterMs);
    EXPECT_EQ(Claim(kX, kFieldAge, kFlag1), c.delayed);
  }
  // Once bound, the lifetime still counts from arming.
  Arm();
  EXPECT_TRUE(Claim(kX, kFieldAge, kFlag1));
  ManualClock::Advance(1001);
  EXPECT_FALSE(Claim(kX, kFieldESize, kFlag1));
}

TEST_F(FirstDisplayDelayTest, ArmingAgainStartsOver) {
  Arm();
  EXPECT_TRUE(Claim(kX, kFieldAge, kFlag1));
  // Clears the bound path and the claimed kinds together: y.txt may claim an age cell again, and
  // x.txt loses the size claim it had left.
  Arm();
  EXPECT_TRUE(Claim(u"C:\\a\\y.txt", kFieldAgeUpdateDirs, kFlag1));
  EXPECT_FALSE(Claim(kX, kFieldESize, kFlag1));
}

TEST_F(FirstDisplayDelayTest, BurstOfThreeArms) {
  struct Case {
    const char* name;
    uint64_t gapMs;
    bool arms;
  } cases[] = {{"50 ms gaps", 50, true}, {"100 ms gaps", 100, true}, {"101 ms gaps", 101, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Enable();
    // A burst time of 0 stands for "no request yet", so the first request must come at a later
    // tick for the second to count as its follower.
    ManualClock::Advance(1000);
    EXPECT_FALSE(BurstDetector());
    ManualClock::Advance(c.gapMs);
    EXPECT_FALSE(BurstDetector());
    ManualClock::Advance(c.gapMs);
    // With gaps of 100 ms the count runs 1, 2, 3 and arms; with 101 ms each request starts a new
    // burst and the count stays at 1.
    EXPECT_EQ(BurstDetector(), c.arms);
    EXPECT_EQ(Claim(kX, kFieldAge, kFlag1), c.arms);
  }
}

TEST_F(FirstDisplayDelayTest, BurstRearmsWhileItLastsAndEndsAfterAGap) {
  for (int i = 0; i < 3; ++i) {
    BurstDetector();
    ManualClock::Advance(50);
  }
  EXPECT_TRUE(BurstDetector());  // a fourth request of the same burst arms again
  EXPECT_TRUE(Claim(kX, kFieldAge, kFlag1));
  EXPECT_TRUE(Claim(kX, kFieldESize, kFlag1));  // both kinds: disarmed

  ManualClock::Advance(150);
  EXPECT_FALSE(BurstDetector());  // a new burst, count 1
  EXPECT_FALSE(Claim(kX, kFieldAge, kFlag1));
}

TEST_F(FirstDisplayDelayTest, BindingThePathStartsANewBurst) {
  for (int i = 0; i < 3; ++i) {
    BurstDetector();
    ManualClock::Advance(50);
  }
  EXPECT_TRUE(Claim(kX, kFieldAge, kFlag1));
  // Comes 50 ms after the third request and would be the fourth of the burst, but binding the path
  // has set the count to 0. It counts as 1, and arming takes two more.
  EXPECT_FALSE(BurstDetector());
  ManualClock::Advance(50);
  EXPECT_FALSE(BurstDetector());
  ManualClock::Advance(50);
  EXPECT_TRUE(BurstDetector());
}

TEST_F(FirstDisplayDelayTest, NothingHappensOutsideTheLockLifetime) {
  Disable();
  Arm();
  EXPECT_FALSE(Claim(kX, kFieldAge, kFlag1));
  // The three calls share one tick, a gap of 0, and would arm if the delay were enabled.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(BurstDetector());
  EXPECT_FALSE(Claim(kX, kFieldAge, kFlag1));
  Disable();  // twice: harmless

  Enable();  // starts disarmed; state from before does not survive
  EXPECT_FALSE(Claim(kX, kFieldAge, kFlag1));
  Arm();
  Disable();
  EXPECT_FALSE(Claim(kX, kFieldAge, kFlag1));
}

// Both host threads claim the same path at once: exactly one is delayed.
TEST_F(FirstDisplayDelayTest, OneClaimWinsAcrossThreads) {
  for (int round = 0; round < 200; ++round) {
    // Arming before the threads start makes the flag that Claim reads without the lock visible to
    // both. It also clears the kinds, so each round has one age claim to give.
    Arm();
    std::atomic<int> delayed{0};
    auto claim = [&] { delayed += Claim(kX, kFieldAge, kFlag1) ? 1 : 0; };
    std::thread a(claim);
    std::thread b(claim);
    a.join();
    b.join();
    // Checking and marking the kind happen under one lock, so the slower thread finds the kind
    // taken; 2 would mean that both got in between.
    ASSERT_EQ(delayed.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace plugin::firstdisplay
