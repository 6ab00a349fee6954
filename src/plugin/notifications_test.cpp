/*
 * Exercises the notification rules, mostly by feeding state codes to ApplyStateNotification on a
 * local NotifyState, so those tests share no state. Tables of cases cover the modifier settings,
 * the mode arithmetic and the reset on a directory change. The last test goes through the
 * process-wide functions instead, and calls ResetNotifyState first and last to keep the shared
 * state from leaking in or out.
 */
#include "plugin/notifications.h"

#include <gtest/gtest.h>

#include "plugin/host_interface.h"

namespace plugin {
namespace {

constexpr int kReadDir = kStateReadNewDir;
constexpr int kRefresh = kStateRefreshPressed;
constexpr Modifiers kShift{true, false, false};
constexpr Modifiers kNone{};
constexpr daystamp::DayStamp kTwoSeconds = 2 * daystamp::kSecond;

// Refresh, then the directory notification that follows it: the sequence
// that switches the mode when the modifiers are held.
void RefreshThenReadDir(NotifyState& state, Modifiers held, const config::Settings& s) {
  // The keys matter in this first call only if a refresh was already pending; from a fresh state
  // the second call makes the switch.
  ApplyStateNotification(state, kRefresh, held, s);
  ApplyStateNotification(state, kReadDir, held, s);
}

TEST(Notifications, InitialStateIsNeitherContext) {
  NotifyState s;
  EXPECT_FALSE(s.RefreshPending);
  EXPECT_FALSE(s.RefreshContext);
  EXPECT_FALSE(s.ChangeDirContext);
  EXPECT_TRUE(s.DirProcessingAllowed);
  EXPECT_EQ(s.CurrentCacheTTL, 0);
  EXPECT_EQ(s.ModeCurrent, 1);
}

TEST(Notifications, ShiftSequenceCyclesTheModes) {
  config::Settings settings;
  NotifyState s;
  int before = 1;
  // The default settings let Shift switch and use three modes, so the pairs go from 1 to 2, 2 to
  // 3, and 3 back to 1. The state carries over between rounds, and before holds the mode that the
  // refresh must leave alone.
  for (int expected : {2, 3, 1}) {
    SCOPED_TRACE(expected);
    NotificationFollowUp refresh = ApplyStateNotification(s, kRefresh, kShift, settings);
    EXPECT_TRUE(refresh.invalidateEverything);
    EXPECT_TRUE(refresh.clearLockTable);
    EXPECT_TRUE(refresh.forgetDriveTypes);
    EXPECT_FALSE(refresh.reloadSettings);
    EXPECT_EQ(s.ModeCurrent, before);  // a refresh after a directory change does not switch
    EXPECT_TRUE(s.RefreshPending);
    EXPECT_TRUE(s.DirProcessingAllowed);

    NotificationFollowUp read = ApplyStateNotification(s, kReadDir, kShift, settings);
    EXPECT_FALSE(read.invalidateEverything || read.clearLockTable || read.forgetDriveTypes || read.reloadSettings);
    EXPECT_EQ(s.ModeCurrent, expected);
    EXPECT_FALSE(s.DirProcessingAllowed);
    EXPECT_FALSE(s.RefreshPending);
    // The context is still that of the refresh although RefreshPending is already false, because
    // it was chosen from the value on entry.
    EXPECT_TRUE(s.RefreshContext);
    EXPECT_FALSE(s.ChangeDirContext);
    EXPECT_EQ(s.CurrentCacheTTL, kTwoSeconds);
    before = expected;
  }

  // The next plain directory change returns to browsing and resets the mode.
  s.ModeCurrent = 3;
  // The last round cleared RefreshPending, so the default reset applies here and takes mode 3 to
  // 1.
  ApplyStateNotification(s, kReadDir, kNone, settings);
  EXPECT_FALSE(s.RefreshContext);
  EXPECT_TRUE(s.ChangeDirContext);
  EXPECT_TRUE(s.DirProcessingAllowed);
  EXPECT_EQ(s.CurrentCacheTTL, settings.dirs.CacheTTLSec);
  EXPECT_EQ(s.ModeCurrent, 1);
}

TEST(Notifications, ModifiersThatSwitchTheMode) {
  // A row is one refresh and directory pair starting in mode 1. Every configured key must be held,
  // and with none configured the pair switches without keys.
  struct Case {
    const char* name;
    bool useShift, useCtrl, useAlt;
    Modifiers held;
    bool switches;
  } cases[] = {
      {"shift configured, not held", true, false, false, kNone, false},
      {"shift configured, ctrl held", true, false, false, {false, true, false}, false},
      {"shift and ctrl configured, shift only", true, true, false, kShift, false},
      {"shift and ctrl configured, both held", true, true, false, {true, true, false}, true},
      {"ctrl only configured, ctrl held", false, true, false, {false, true, false}, true},
      {"alt only configured, shift held", false, false, true, kShift, false},
      {"all three configured and held", true, true, true, {true, true, true}, true},
      {"none configured, nothing held", false, false, false, kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Settings settings;
    // All three settings are assigned in each row, so their defaults cannot decide a result.
    settings.modeSwitch.UseSHIFTForChangeMode = c.useShift;
    settings.modeSwitch.UseCTRLForChangeMode = c.useCtrl;
    settings.modeSwitch.UseALTForChangeMode = c.useAlt;
    NotifyState s;
    RefreshThenReadDir(s, c.held, settings);
    EXPECT_EQ(s.ModeCurrent, c.switches ? 2 : 1);
    EXPECT_EQ(s.DirProcessingAllowed, !c.switches);
  }
}

TEST(Notifications, ModesUsedAndModeOutOfRange) {
  struct Case {
    const char* name;
    // For mode 2 with ModesUsed 7, the 7 is cut to 3 and the step gives 3, which is not past the
    // limit and stays.
    int modeCurrent, modesUsed, next;
  } cases[] = {
      {"ModesUsed 1", 1, 1, 1},
      {"ModesUsed 2 wraps", 2, 2, 1},
      {"mode above ModesUsed wraps", 3, 2, 1},
      {"ModesUsed 0 counts as 1", 1, 0, 1},
      {"ModesUsed -2 counts as 1", 1, -2, 1},
      {"ModesUsed 7 counts as 3", 3, 7, 1},
      {"ModesUsed 7, mode 2", 2, 7, 3},
      {"mode 9 counts as 1", 9, 3, 2},
      {"mode 0 counts as 1", 0, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextMode(c.modeCurrent, c.modesUsed), c.next);
  }
  // Values above the range fall to 1, not to the nearest bound: 4 gives 1 rather than 3.
  for (int mode : {-1, 0, 4, 1000}) EXPECT_EQ(NormalizedMode(mode), 1);
  for (int mode : {1, 2, 3}) EXPECT_EQ(NormalizedMode(mode), mode);
}

TEST(Notifications, ModeResetOnDirectoryChange) {
  struct Case {
    const char* name;
    bool resetSetting;
    int stateCode;
    bool pending;
    int mode;
  } cases[] = {
      {"reset on, plain directory change", true, kReadDir, false, 1},
      {"reset off, plain directory change", false, kReadDir, false, 3},
      {"reset on, refresh", true, kRefresh, false, 3},
      {"reset on, directory after refresh", true, kReadDir, true, 3},
      {"reset on, other state", true, 4, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Settings settings;
    settings.modeSwitch.ModeResetWhenDirChanged = c.resetSetting;
    NotifyState s;
    s.ModeCurrent = 3;
    s.RefreshPending = c.pending;
    // From mode 3, a result of 1 means the reset ran. The row with a pending refresh holds no
    // keys, so it neither switches nor resets.
    ApplyStateNotification(s, c.stateCode, kNone, settings);
    EXPECT_EQ(s.ModeCurrent, c.mode);
  }
}

TEST(Notifications, TwoRefreshesInARowSwitchOnTheSecond) {
  config::Settings settings;
  NotifyState s;
  ApplyStateNotification(s, kRefresh, kShift, settings);
  EXPECT_EQ(s.ModeCurrent, 1);
  // The first refresh left RefreshPending set, so this one switches from 1 to 2 and sets it again,
  // with no directory notification in between.
  ApplyStateNotification(s, kRefresh, kShift, settings);
  EXPECT_EQ(s.ModeCurrent, 2);
  EXPECT_FALSE(s.DirProcessingAllowed);
  EXPECT_TRUE(s.RefreshPending);
}

TEST(Notifications, OtherStateRunsOnlyTheCommonSteps) {
  config::Settings settings;
  NotifyState s;
  s.RefreshPending = true;
  // Code 4 is neither a refresh nor a new directory: it takes the switch and context of the
  // pending refresh but does not clear it.
  NotificationFollowUp f = ApplyStateNotification(s, 4, kShift, settings);
  EXPECT_FALSE(f.invalidateEverything || f.clearLockTable || f.reloadSettings);
  EXPECT_EQ(s.ModeCurrent, 2);
  EXPECT_TRUE(s.RefreshPending);
  EXPECT_TRUE(s.RefreshContext);

  NotifyState fresh;
  // With nothing pending, the same code gets the browsing context and Shift alone switches
  // nothing.
  ApplyStateNotification(fresh, 4, kShift, settings);
  EXPECT_TRUE(fresh.ChangeDirContext);
  EXPECT_EQ(fresh.ModeCurrent, 1);
  EXPECT_FALSE(fresh.RefreshPending);
}

TEST(Notifications, ReloadOnRefreshOnlyWhenConfigured) {
  config::Settings settings;
  settings.options.ReloadIniOnCtrlR = true;
  NotifyState s;
  EXPECT_TRUE(ApplyStateNotification(s, kRefresh, kNone, settings).reloadSettings);
  // The state still has the refresh pending, yet only the refresh itself asks for a reload.
  EXPECT_FALSE(ApplyStateNotification(s, kReadDir, kNone, settings).reloadSettings);
}

TEST(Notifications, ProcessWideStateAndCacheContext) {
  ResetNotifyState();
  config::Settings settings;
  // Differs from the two seconds of a refresh, so the later comparison shows which lifetime was
  // chosen.
  settings.dirs.CacheTTLSec = 100 * daystamp::kSecond;
  EXPECT_EQ(CurrentNotifyState().CurrentCacheTTL, 0);

  SetModeFromSettings(3);
  // The pair builds on the mode just set, so 3 wraps to 1.
  OnStateNotification(kRefresh, kShift, settings);
  OnStateNotification(kReadDir, kShift, settings);
  NotifyState s = CurrentNotifyState();
  EXPECT_EQ(s.ModeCurrent, 1);
  EXPECT_FALSE(s.DirProcessingAllowed);

  SetModeFromSettings(7);
  EXPECT_EQ(CurrentNotifyState().ModeCurrent, 1);

  // The earlier pair left nothing pending, so this plain directory change allows directory
  // processing again and brings back CacheTTLSec.
  OnStateNotification(kReadDir, kNone, settings);
  // The two times share a type, so they differ here to reveal a swap.
  freshness::CacheContext c = CacheContextFor(CurrentNotifyState(), settings, 10.0, 11.0);
  EXPECT_EQ(c.CacheArrLength, 65535);
  EXPECT_TRUE(c.UseCacheForAttributes);
  EXPECT_TRUE(c.DirProcessingAllowed);
  EXPECT_TRUE(c.ChangeDirContext);
  EXPECT_EQ(c.CurrentCacheTTL, settings.dirs.CacheTTLSec);
  EXPECT_EQ(c.CacheTTLSec, settings.dirs.CacheTTLSec);
  EXPECT_EQ(c.CacheTTLSecForUpdatedDirs, settings.dirs.CacheTTLSecForUpdatedDirs);
  EXPECT_EQ(c.LastCallTime, 10.0);
  EXPECT_EQ(c.now, 11.0);
  ResetNotifyState();
}

}  // namespace
}  // namespace plugin
