/*
 * Checks that the remembered answer to whether the calling thread owns the host's main window
 * follows the windows one test opens and closes on its own thread. Time comes from a manual clock,
 * so the test decides when an answer expires, either by advancing kHostWindowRecheckMs or by
 * calling ForgetHostWindowAnswers.
 */
#include "plugin/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "KalimoProcs/time_source.h"
#include "KalimoProcs/win_test_support.h"

namespace plugin {
namespace {

using timesource::ManualClock;

struct MainThreadTest : ::testing::Test {
  void SetUp() override {
    ManualClock::Use();
    // An answer remembered before the test would otherwise decide its first expectation.
    ForgetHostWindowAnswers();
  }
  void TearDown() override { timesource::SetForTesting(nullptr); }
};

// Remembered answers stay right while the test opens and closes host
// windows on its own thread.
TEST_F(MainThreadTest, RememberedAnswersFollowTheWindowsOfTheThread) {
  EXPECT_FALSE(IsHostMainWindowThread());
  {
    wintest::MainWindow host;
    ASSERT_TRUE(host.hwnd());
    // A "no" is asked again after a notification or a short while.
    ManualClock::Advance(kHostWindowRecheckMs);
    EXPECT_TRUE(IsHostMainWindowThread());
    EXPECT_TRUE(IsHostMainWindowThread());
    // Starts as true so that the check fails if the thread stores no answer; the join must come
    // before the read.
    bool other = true;
    std::thread t([&] { other = IsHostMainWindowThread(); });
    t.join();
    EXPECT_FALSE(other) << "another thread of the process does not own it";
  }
  EXPECT_TRUE(IsHostMainWindowThread()) << "decided until the next notification or a short while";
  ManualClock::Advance(kHostWindowRecheckMs);
  EXPECT_FALSE(IsHostMainWindowThread()) << "a remembered window is checked after a short while";
  {
    wintest::MainWindow host;
    ForgetHostWindowAnswers();
    EXPECT_TRUE(IsHostMainWindowThread());
  }
  ForgetHostWindowAnswers();
  EXPECT_FALSE(IsHostMainWindowThread()) << "and after a notification";
  {
    wintest::MainWindow host;
    ForgetHostWindowAnswers();
    EXPECT_TRUE(IsHostMainWindowThread()) << "a second window after the first was closed";
  }
  {
    // The thread owns this window too, but its class is not the host's.
    wintest::MainWindow notTheHost(L"SomeOtherClass");
    ForgetHostWindowAnswers();
    EXPECT_FALSE(IsHostMainWindowThread());
  }
}

}  // namespace
}  // namespace plugin
