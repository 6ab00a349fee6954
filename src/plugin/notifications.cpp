/*
 * Applies the host's notifications to the display mode and to the browsing or refresh context, and
 * tells the caller which follow-up work is due. ApplyStateNotification holds the rules and changes
 * only the state it is given; the process-wide functions run it, or read and replace g_state,
 * under g_lock. CacheContextFor works on a copy of that state and so needs no lock.
 */
#include "plugin/notifications.h"

#include <mutex>

#include "plugin/host_interface.h"

namespace plugin {
namespace {

constexpr daystamp::DayStamp kRefreshCacheTTL = daystamp::Seconds(2);

// The one notification record, changed only under its lock.
std::mutex g_lock;
NotifyState g_state;

// A key the settings do not ask for is ignored, so extra held keys do not prevent a switch. With
// none configured this is true for any keys.
bool ModifiersWanted(const config::ModeSwitchSection& m, Modifiers held) {
  return (!m.UseSHIFTForChangeMode || held.shift) && (!m.UseCTRLForChangeMode || held.ctrl) &&
         (!m.UseALTForChangeMode || held.alt);
}

}  // namespace

int NormalizedMode(int mode) { return config::ModeIndex(mode) + 1; }

int NextMode(int mode, int modesUsed) {
  const int used = modesUsed < 1 ? 1 : (modesUsed > 3 ? 3 : modesUsed);
  // The mode is normalized before the step: 9 counts as 1 and gives 2. With two modes used, mode 3
  // steps to 4, which is past 2 and wraps to 1.
  const int next = NormalizedMode(mode) + 1;
  return next > used ? 1 : next;
}

NotificationFollowUp ApplyStateNotification(NotifyState& state, int stateCode, Modifiers held,
                                            const config::Settings& settings) {
  const config::ModeSwitchSection& m = settings.modeSwitch;
  // Every rule below reads RefreshPending as it was before this notification.
  const bool pending = state.RefreshPending;

  NotificationFollowUp followUp;
  if (stateCode == kStateRefreshPressed) {
    followUp.invalidateEverything = true;
    followUp.clearLockTable = true;
    followUp.forgetDriveTypes = true;  // the user may have changed drives
  }

  // The notification after a refresh still belongs to it and keeps the short lifetime.
  if (stateCode == kStateRefreshPressed || pending) {
    state.RefreshContext = true;
    state.ChangeDirContext = false;
    state.CurrentCacheTTL = kRefreshCacheTTL;
  } else {
    state.RefreshContext = false;
    state.ChangeDirContext = true;
    state.CurrentCacheTTL = settings.dirs.CacheTTLSec;
  }

  if (pending && ModifiersWanted(m, held)) {
    state.ModeCurrent = NextMode(state.ModeCurrent, m.ModesUsed);
    state.DirProcessingAllowed = false;  // the panel redraws in the new mode; no scans for it
  } else {
    state.DirProcessingAllowed = true;
  }

  // While a refresh is pending the reset is skipped, as it would undo a switch made just above.
  if (!pending && m.ModeResetWhenDirChanged && stateCode == kStateReadNewDir) state.ModeCurrent = 1;

  // Other state codes leave RefreshPending alone, so a pending refresh can switch the mode again
  // until a directory notification arrives.
  if (stateCode == kStateReadNewDir) state.RefreshPending = false;
  if (stateCode == kStateRefreshPressed) {
    state.RefreshPending = true;
    followUp.reloadSettings = settings.options.ReloadIniOnCtrlR;
  }
  return followUp;
}

NotifyState CurrentNotifyState() {
  std::lock_guard lock(g_lock);
  return g_state;
}

NotificationFollowUp OnStateNotification(int stateCode, Modifiers held, const config::Settings& settings) {
  std::lock_guard lock(g_lock);
  return ApplyStateNotification(g_state, stateCode, held, settings);
}

void SetModeFromSettings(int mode) {
  std::lock_guard lock(g_lock);
  g_state.ModeCurrent = NormalizedMode(mode);
}

void ResetNotifyState() {
  std::lock_guard lock(g_lock);
  g_state = NotifyState{};
}

freshness::CacheContext CacheContextFor(const NotifyState& state, const config::Settings& settings,
                                        daystamp::DayStamp lastCallTime, daystamp::DayStamp now) {
  freshness::CacheContext c;
  c.CacheArrLength = settings.options.CacheArrLength;
  c.UseCacheForAttributes = settings.options.UseCacheForAttributes;
  c.DirProcessingAllowed = state.DirProcessingAllowed;
  c.ChangeDirContext = state.ChangeDirContext;
  c.CurrentCacheTTL = state.CurrentCacheTTL;
  c.CacheTTLSec = settings.dirs.CacheTTLSec;
  c.CacheTTLSecForUpdatedDirs = settings.dirs.CacheTTLSecForUpdatedDirs;
  c.ModeCurrent = state.ModeCurrent;
  c.LastCallTime = lastCallTime;
  c.now = now;
  return c;
}

}  // namespace plugin
