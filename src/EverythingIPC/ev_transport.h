#pragma once
// The exchange with the service and its time budget. Each thread has its own
// deadline; every wait (busy lock polling, each send, each reply wait) is
// bounded by it, and from the unload announcement on every budget is 0.
#include <cstdint>

#include "EverythingIPC/ev_records.h"
#include "EverythingIPC/ev_state.h"
#include "KalimoProcs/text.h"

namespace everything {

inline constexpr uint32_t kMsgServiceStatus = 1024;  // WM_USER
inline constexpr char16_t kServiceClass[] = u"EVERYTHING_TASKBAR_NOTIFICATION";
// Test releases of the service run as this instance.
inline constexpr char16_t kFallbackInstance[] = u"1.5a";

// Per thread: tick count at which the current operation must end (0: none),
// and whether a send or a sent-only wait ran out of time.
uint64_t& EvDeadline();
bool& EvTimedOut();

// Milliseconds left to the calling thread.
uint32_t EvRemainingMs();
// The deadline a host call sets on entry: now + EverythingTimeoutMs, but never
// past a deadline already running on this thread (a call nested through
// message dispatch stays within the outer call's budget).
uint64_t EvOwnDeadline();

// Restores the thread's deadline on every path out of an operation.
class EvDeadlineScope {
 public:
  EvDeadlineScope() : saved_(EvDeadline()) {}
  ~EvDeadlineScope() { EvDeadline() = saved_; }
  EvDeadlineScope(const EvDeadlineScope&) = delete;
  EvDeadlineScope& operator=(const EvDeadlineScope&) = delete;

 private:
  uint64_t saved_;
};

// A message within the budget; 0 when nothing was sent or obtained (sets
// EvTimedOut when the send itself failed).
int64_t EvSend(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam);

// Polls the busy lock every millisecond within the budget. True: the caller
// holds it (adopt it into a lock guard).
bool EvAcquireBusyLock(EvState& state);

// The service window and the class it was found by: the configured instance,
// else the default class, else once the test releases' instance. A window
// that an elevated process may not use (ev_trust.h) counts as absent.
// "No window" is remembered until EvForgetMissingService (every host
// notification, new settings) or for kMissingServiceMemoryMs, whichever
// comes first: a service started meanwhile is found after that.
struct EvServiceWindow {
  uint64_t window = 0;
  text::Text windowClass;
};
EvServiceWindow EvFindService();
inline constexpr uint64_t kMissingServiceMemoryMs = 1000;
text::Text InstanceClass(text::TextView instanceName);

// One exchange; the caller holds the busy lock and reads state.reply before
// releasing it. True when the reply holds at least 20 bytes.
bool EvQuery(EvState& state, const EvQuerySpec& query, bool sentOnly);
// The same in normal wait mode within half of the remaining budget.
bool EvQueryHalfBudget(EvState& state, const EvQuerySpec& query);

}  // namespace everything
