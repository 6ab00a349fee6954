/*
 * Checks the time budget, the busy lock, the search for the service window and single queries
 * against a scripted fake system and a hand-driven clock, so waits come out as exact tick counts.
 * A test arranges the fake (windows, owner levels, answer, cost), makes the call, then reads back
 * the traffic the fake recorded. The deadline and the timed-out flag belong to the thread, so
 * tests set and read them through references on the same thread that makes the call. The trust
 * rules are checked apart from this, from plain facts without the fake.
 */
#include "EverythingIPC/ev_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "EverythingIPC/ev_fake_service.h"
#include "EverythingIPC/ev_services.h"
#include "EverythingIPC/ev_trust.h"

namespace everything {
namespace {

using testing::Fake;
using testing::FakeServiceTest;
using testing::Messages;
using text::Text;

using TransportTest = FakeServiceTest;

TEST_F(TransportTest, RemainingBudget) {
  EXPECT_EQ(EvRemainingMs(), 300u);  // no operation: the whole budget
  EvDeadline() = Now() + 120;
  EXPECT_EQ(EvRemainingMs(), 120u);
  timesource::ManualClock::Advance(120);
  EXPECT_EQ(EvRemainingMs(), 0u);
  // One tick past the deadline an unsigned subtraction would wrap to 4294967295, so EvRemainingMs
  // has to compare before it subtracts.
  timesource::ManualClock::Advance(1);
  EXPECT_EQ(EvRemainingMs(), 0u);

  EvDeadline() = Now() + 120;
  EvBeginUnload();
  EXPECT_EQ(EvRemainingMs(), 0u);
  // Deadline 0 otherwise means the full 300 ms; the unload check comes first, so it wins here too.
  EvDeadline() = 0;
  EXPECT_EQ(EvRemainingMs(), 0u);
}

TEST_F(TransportTest, NegativeSettingsCountAsZero) {
  // Carried unchanged into an unsigned budget, -1 would become 4294967295 ms, a wait of about 49
  // days.
  Configure(-1, -1000);
  EXPECT_EQ(EvRemainingMs(), 0u);
  EXPECT_EQ(CacheTtlMs(), 0u);
}

// EvOwnDeadline takes the earlier of the running deadline and now + 300: an outer 40 wins, an
// outer 400 loses. A deadline of 0 means none and must not count as the earlier one.
TEST_F(TransportTest, ANestedOperationStaysWithinTheOuterBudget) {
  EXPECT_EQ(EvOwnDeadline(), Now() + 300);
  EvDeadline() = Now() + 40;
  EXPECT_EQ(EvOwnDeadline(), Now() + 40);
  EvDeadline() = Now() + 400;
  EXPECT_EQ(EvOwnDeadline(), Now() + 300);
}

TEST_F(TransportTest, SendsOnlyWithinTheBudget) {
  Configure(0);
  EXPECT_EQ(EvSend(0x1234, kMsgServiceStatus, 0, 0), 0);
  EXPECT_TRUE(Fake().statusMessages.empty());
  // EvSend returns before sending when the budget is 0, so the flag stays clear; it marks only a
  // send that was tried and failed.
  EXPECT_FALSE(EvTimedOut());

  Configure(300);
  Fake().major = 7;
  EXPECT_EQ(EvSend(0x1234, kMsgServiceStatus, 0, 0), 7);
  EXPECT_FALSE(EvTimedOut());
  Fake().statusAnswers = false;
  EvDeadline() = Now() + 80;
  // A result of 0 alone is ambiguous, as a service may also answer 0; the flag tells the two
  // apart.
  EXPECT_EQ(EvSend(0x1234, kMsgServiceStatus, 0, 0), 0);
  EXPECT_TRUE(EvTimedOut());
  EXPECT_EQ(EvRemainingMs(), 0u);  // the send was given what was left, not more
}

class BusyLockTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    state_ = CurrentState();
  }
  // Holds the busy lock on another thread until the test ends.
  void HoldElsewhere() {
    // The holder has to be another thread, because the lock is re-entrant and would simply be
    // granted again to the test's own thread. That thread also does the unlocking, as a mutex must
    // be released by its owner.
    holder_ = std::jthread([this] {
      state_->busyLock.lock();
      held_.Open();
      release_.Wait();
      state_->busyLock.unlock();
    });
    // Without this wait the test could try the lock before the holder has taken it.
    held_.Wait();
  }
  void TearDown() override {
    // The gate opens before the thread is replaced: the assignment joins the old thread, which
    // would otherwise wait at the gate forever.
    release_.Open();
    holder_ = {};
    FakeServiceTest::TearDown();
  }
  std::shared_ptr<EvState> state_;
  testing::Gate held_, release_;
  std::jthread holder_;
};

TEST_F(BusyLockTest, PolledEveryMillisecondUntilTheBudgetRunsOut) {
  ASSERT_TRUE(state_);
  HoldElsewhere();
  EvDeadline() = Now() + 300;
  EXPECT_FALSE(EvAcquireBusyLock(*state_));
  // The loop tries the lock, checks the budget, then sleeps, and each fake sleep uses up 1 ms.
  // After 300 sleeps it tries once more, finds 0 ms left and gives up.
  EXPECT_EQ(Fake().sleeps, 300);
  EXPECT_EQ(EvRemainingMs(), 0u);
}

TEST_F(BusyLockTest, UnloadEndsThePolling) {
  HoldElsewhere();
  Fake().onSleep = [] {
    // With no deadline set, the budget stays at its full value however long the polling lasts, so
    // only the unload ends this loop. It is seen at the top of the next pass, before a sixth
    // sleep.
    if (Fake().sleeps == 5) EvBeginUnload();
  };
  EXPECT_FALSE(EvAcquireBusyLock(*state_));
  EXPECT_EQ(Fake().sleeps, 5);
}

TEST_F(BusyLockTest, FreeOrOwnLockIsTakenAtOnce) {
  ASSERT_TRUE(EvAcquireBusyLock(*state_));
  ASSERT_TRUE(EvAcquireBusyLock(*state_));  // re-entrant, as the nested call through a dispatch needs
  state_->busyLock.unlock();
  state_->busyLock.unlock();
  EXPECT_EQ(Fake().sleeps, 0);
}

class QueryTest : public FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    state_ = CurrentState();
    Fake().answer = [](const EvQuerySpec&) { return testing::BuildDateReply({7}); };
  }
  bool Query(bool sentOnly = false) {
    // EvQuery expects its caller to hold the busy lock, since it writes the shared reply buffer.
    std::lock_guard lock(state_->busyLock);
    return EvQuery(*state_, query_, sentOnly);
  }
  std::shared_ptr<EvState> state_;
  EvQuerySpec query_{u"\"C:\\x\\\"", kSearchMatchPath, kRequestDateModified, kSortDateModifiedDescending, 1};
};

TEST_F(QueryTest, ReplyLandsInTheStateBuffer) {
  ASSERT_TRUE(Query(true));
  ASSERT_EQ(Fake().queries.size(), 1u);
  const testing::SeenQuery& seen = Fake().queries[0];
  EXPECT_EQ(seen.request.query.search, query_.search);
  EXPECT_EQ(seen.request.replyCode, kDefaultReplyCode);
  EXPECT_TRUE(seen.sentOnly);
  EXPECT_EQ(state_->reply.bytes, testing::BuildDateReply({7}));
}

TEST_F(QueryTest, NothingIsSentWithoutBudgetOrService) {
  struct Case {
    const char* name;
    void (*arrange)();
  } cases[] = {
      {"EverythingTimeoutMs 0", [] { Configure(0); }},
      {"unloading", [] { EvBeginUnload(); }},
      {"no service window", [] { Fake().windows.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An announced unload would carry over into the next case, so each one gets a fresh module and
    // fake. The extra calls pair up with the framework's own SetUp and TearDown.
    TearDown();
    SetUp();
    c.arrange();
    EXPECT_FALSE(Query());
    EXPECT_TRUE(Fake().queries.empty());
  }
}

TEST_F(QueryTest, HalfBudgetForThePanelAndTheDeadlineRestored) {
  EvDeadline() = Now() + 300;
  {
    std::lock_guard lock(state_->busyLock);
    Fake().queryCostMs = 149;
    // Half of 300 is 150: an answer after 149 ms is in time, one after 150 ms meets the deadline
    // and fails.
    EXPECT_TRUE(EvQueryHalfBudget(*state_, query_));
    Fake().queryCostMs = 150;
    EvDeadline() = Now() + 300;
    EXPECT_FALSE(EvQueryHalfBudget(*state_, query_));
  }
  ASSERT_EQ(Fake().queries.size(), 2u);
  EXPECT_EQ(Fake().queries[0].remainingMs, 150u);
  EXPECT_FALSE(Fake().queries[1].sentOnly);
  EXPECT_EQ(EvDeadline(), Now() + 150);  // restored, with the other half left

  EvDeadline() = Now() + 1;  // half of 1 ms is nothing
  std::lock_guard lock(state_->busyLock);
  EXPECT_FALSE(EvQueryHalfBudget(*state_, query_));
  EXPECT_EQ(Fake().queries.size(), 2u);
}

TEST_F(QueryTest, AnElevatedProcessAsksForAnUnguessableReplyCode) {
  Fake().elevated = true;
  // The owner must be at least at the process's own level, or the window would count as absent and
  // no query would go out.
  Fake().ownerLevels = {{0x1234, 0x3000}};
  ASSERT_TRUE(Query());
  EXPECT_EQ(Fake().queries.back().request.replyCode, Fake().randomValue);

  Fake().randomWorks = false;  // never fall back to a code anyone can send
  EXPECT_FALSE(Query());
  EXPECT_EQ(Fake().queries.size(), 1u);
}

TEST_F(QueryTest, ServiceDiscoveryByInstance) {
  const Text base = kServiceClass;
  const Text test = base + u"_(1.5a)";
  const Text named = base + u"_(beta)";
  struct Case {
    const char* name;
    std::map<Text, uint64_t> windows;
    const char16_t* instance;
    uint64_t window;
    Text cls;
  } cases[] = {
      {"default class", {{base, 1}, {test, 2}}, u"", 1, base},
      {"test releases' instance when the default is absent", {{test, 2}}, u"", 2, test},
      {"neither: absent, reported by the default class", {{named, 3}}, u"", 0, base},
      {"named instance only", {{base, 1}, {named, 3}}, u"beta", 3, named},
      {"named instance absent: no other class is tried", {{base, 1}, {test, 2}}, u"beta", 0, named},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().windows = c.windows;
    // New settings also drop the remembered "no window". Without that, the case after "neither"
    // would find nothing, as the clock has not moved past the 1000 ms memory.
    Configure(300, 30000, c.instance);
    EvServiceWindow found = EvFindService();
    EXPECT_EQ(found.window, c.window);
    EXPECT_EQ(found.windowClass, c.cls);
    EXPECT_EQ(Query(), c.window != 0);
  }
}

// Anyone can register the service's window class; only an elevated process
// has something to lose by answering to it.
TEST(ServiceTrust, AnElevatedProcessUsesNoWindowOfALowerOwner) {
  struct Case {
    const char* name;
    // In order: elevated, own level known, own level, owner's level known, owner's level. A level
    // whose flag is false is not compared; for an elevated process it means refusal.
    EvTrustFacts facts;
    bool trusted;
    const char* why;
  } cases[] = {
      {"not elevated: any owner", {false, false, 0, true, kIntegrityLow}, true, ""},
      {"owner at the same level", {true, true, kIntegrityHigh, true, kIntegrityHigh}, true, ""},
      {"owner above (system)", {true, true, kIntegrityHigh, true, 0x4000}, true, ""},
      {"owner at medium", {true, true, kIntegrityHigh, true, kIntegrityMedium}, false,
       "its owner's integrity level 0x2000 is below this elevated process's 0x3000"},
      {"owner at low", {true, true, kIntegrityHigh, true, kIntegrityLow}, false,
       "its owner's integrity level 0x1000 is below this elevated process's 0x3000"},
      {"owner's level unknown", {true, true, kIntegrityHigh, false, 0}, false,
       "its owner's integrity level is unknown"},
      {"own level unknown", {true, false, 0, true, kIntegrityHigh}, false,
       "this elevated process's integrity level is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty to show that acceptance clears the reason instead of leaving old text in
    // it.
    std::string why = "stale";
    EXPECT_EQ(ServiceWindowTrusted(c.facts, why), c.trusted);
    EXPECT_EQ(why, c.why);
  }
}

TEST_F(QueryTest, AWindowAnElevatedProcessMayNotUseCountsAsAbsent) {
  const Text test = Text(kServiceClass) + u"_(1.5a)";
  LogOn();
  Fake().elevated = true;
  Fake().windows = {{kServiceClass, 0x1234}, {test, 0x5678}};
  Fake().ownerLevels = {{0x1234, kIntegrityMedium}};  // an impostor below this process
  EXPECT_FALSE(EverythingReady());
  // The clock stands still, so the absence found just before is still remembered and no window is
  // looked up again.
  EXPECT_FALSE(Query());
  EXPECT_EQ(Fake().Traffic(), 0u) << "nothing, not even a status message, goes to it";
  const std::string refused =
      "EvFindService: class=EVERYTHING_TASKBAR_NOTIFICATION hwnd=0x0000000000001234 refused, treated as absent: "
      "its owner's integrity level 0x2000 is below this elevated process's 0x3000";
  // Each refusal is said once, not at every call; the test releases' window,
  // whose owner's level cannot be read, is refused as well.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            refused,
                            "EvFindService: class=EVERYTHING_TASKBAR_NOTIFICATION_(1.5a) hwnd=0x0000000000005678 "
                            "refused, treated as absent: its owner's integrity level is unknown",
                            "EverythingReady: IPC window not found"}));

  // The next class is used when its owner passes (looked for again after
  // the host's next notification).
  Fake().ownerLevels[0x5678] = kIntegrityHigh;
  EvForgetMissingService();
  EXPECT_EQ(EvFindService().window, 0x5678u);
  EXPECT_TRUE(Query());
  EXPECT_EQ(Fake().statusMessages.size(), 0u);
  EXPECT_EQ(Fake().queries.size(), 1u);

  // A process that is not elevated asks no owner.
  Fake().elevated = false;
  // With no levels listed, an owner check would refuse both windows, so finding the default one
  // shows that none was made. Nothing needs forgetting first, because only failed lookups are
  // remembered.
  Fake().ownerLevels.clear();
  EXPECT_EQ(EvFindService().window, 0x1234u);
}

}  // namespace
}  // namespace everything
