#pragma once
// The notification state: what the host's last directory or refresh
// notification says about the requests that follow (browsing or refresh
// context, lifetime of cached freshness texts, whether directory processing
// may run) and the display mode of the age columns.
//
// The process-wide state sits behind one lock; a request takes a consistent
// copy with CurrentNotifyState() at its start.
#include "KalimoProcs/day_stamp.h"
#include "config/settings.h"
#include "freshness/dir_cache.h"

namespace plugin {

struct NotifyState {
  bool RefreshPending = false;  // set by a refresh, cleared by a directory notification
  bool RefreshContext = false;
  bool ChangeDirContext = false;  // not simply !RefreshContext: both false before any notification
  bool DirProcessingAllowed = true;  // false right after a notification that switched the mode
  daystamp::DayStamp CurrentCacheTTL = 0;  // 0: no cached freshness text is fresh
  int ModeCurrent = 1;  // always 1..3
};

// Modifier keys held during the notification.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// What the caller must do after a notification, in this order: invalidate
// the Everything results, clear the lock column's network table and forget
// the remembered drive types before anything else reads them, then reload
// the settings and hand the reloaded ModeCurrent to SetModeFromSettings. The
// caller also sets LastCallTime.
struct NotificationFollowUp {
  bool invalidateEverything = false;
  bool clearLockTable = false;
  bool forgetDriveTypes = false;
  bool reloadSettings = false;
};

// A mode as read from the settings brought into 1..3: values outside count
// as mode 1, the same rule as config::ModeIndex uses for the per-mode settings.
int NormalizedMode(int mode);
// The mode after a switch: ModesUsed is taken as 1..3 (below 1 as 1, above 3
// as 3, as only three modes exist), and the mode wraps to 1 past it.
int NextMode(int mode, int modesUsed);

// The rules of one notification applied to `state` (context, mode switch,
// mode reset, RefreshPending). Pure, for the process-wide wrapper and tests.
NotificationFollowUp ApplyStateNotification(NotifyState& state, int stateCode, Modifiers held,
                                            const config::Settings& settings);

// Process-wide state.
NotifyState CurrentNotifyState();
NotificationFollowUp OnStateNotification(int stateCode, Modifiers held, const config::Settings& settings);
// At start-up and after a reload: the mode the settings file holds.
void SetModeFromSettings(int mode);
// Back to the state of a freshly loaded library (ModeCurrent 1): at unload.
void ResetNotifyState();

// The cache context of one request from its notification snapshot, settings
// and clock.
freshness::CacheContext CacheContextFor(const NotifyState& state, const config::Settings& settings,
                                        daystamp::DayStamp lastCallTime, daystamp::DayStamp now);

}  // namespace plugin
