#include "EverythingIPC/ev_transport.h"

#include <mutex>

#include "EverythingIPC/ev_log.h"
#include "EverythingIPC/ev_trust.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/time_source.h"

namespace everything {
namespace {

thread_local uint64_t t_deadline = 0;
thread_local bool t_timedOut = false;

// A lookup that found no usable window, remembered for a short while: a
// panel of folders then asks the system once, not once per folder and class.
// `notice` counts what ends the memory early (a host notification, new
// settings), so that a lookup that began before one cannot remember past it.
struct MissingService {
  std::mutex lock;
  uint64_t until = 0;  // tick count up to which "no window" holds; 0: nothing remembered
  uint64_t notice = 0;
};
MissingService g_missing;

// Whether "no window" is remembered at `now`; else the notice count a lookup
// starting now goes by.
bool RememberedMissing(uint64_t now, uint64_t& notice) {
  std::lock_guard guard(g_missing.lock);
  notice = g_missing.notice;
  return g_missing.until != 0 && now < g_missing.until;
}

void RememberMissing(uint64_t noticeAtStart, uint64_t now) {
  std::lock_guard guard(g_missing.lock);
  if (g_missing.notice == noticeAtStart) g_missing.until = now + kMissingServiceMemoryMs;
}

// The window of a class, when there is one and it may be used. A window that
// may not counts as absent; why is logged once per window and module start
// (`lookup` tells the first class asked from the fallback).
uint64_t UsableWindow(const text::Text& windowClass, size_t lookup) {
  const uint64_t window = System().findWindow(windowClass);
  if (window == 0) return 0;
  std::string why;
  if (TrustServiceWindow(window, why)) return window;
  std::shared_ptr<EvState> state = CurrentState();
  if (EvLogEnabled() && state && state->refusedWindows[lookup].exchange(window) != window)
    EvLog("EvFindService: class=" + ansi::FromText(windowClass) + " hwnd=0x" + Hex16(window) +
          " refused, treated as absent: " + why);
  return 0;
}

}  // namespace

uint64_t& EvDeadline() { return t_deadline; }
bool& EvTimedOut() { return t_timedOut; }

uint32_t EvRemainingMs() {
  const uint64_t now = timesource::Ticks();
  if (Unloading()) return 0;
  if (t_deadline == 0) return TimeoutMs();
  if (now >= t_deadline) return 0;
  return uint32_t(t_deadline - now);
}

uint64_t EvOwnDeadline() {
  const uint64_t own = timesource::Ticks() + TimeoutMs();
  return (t_deadline != 0 && t_deadline < own) ? t_deadline : own;
}

int64_t EvSend(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
  const uint32_t budget = EvRemainingMs();
  if (budget == 0) return 0;
  int64_t result = 0;
  if (!System().sendMessage(window, message, wParam, lParam, budget, result)) {
    t_timedOut = true;
    return 0;
  }
  return result;
}

bool EvAcquireBusyLock(EvState& state) {
  const EvSystem& sys = System();
  for (;;) {
    if (Unloading()) return false;
    if (state.busyLock.try_lock()) return true;
    if (EvRemainingMs() == 0) return false;
    sys.sleepOneMs();
  }
}

text::Text InstanceClass(text::TextView instanceName) {
  return text::Text(kServiceClass) + u"_(" + text::Text(instanceName) + u")";
}

namespace {

EvServiceWindow LookUpService() {
  const text::Text instance = InstanceName();
  if (!instance.empty()) {
    text::Text cls = InstanceClass(instance);
    uint64_t w = UsableWindow(cls, 0);
    return {w, std::move(cls)};
  }
  if (uint64_t w = UsableWindow(kServiceClass, 0)) return {w, kServiceClass};
  text::Text fallback = InstanceClass(kFallbackInstance);
  if (uint64_t w = UsableWindow(fallback, 1)) return {w, std::move(fallback)};
  return {0, kServiceClass};
}

}  // namespace

EvServiceWindow EvFindService() {
  const uint64_t now = timesource::Ticks();
  uint64_t notice = 0;
  if (RememberedMissing(now, notice)) return {0, kServiceClass};
  EvServiceWindow found = LookUpService();
  if (found.window == 0) RememberMissing(notice, now);
  return found;
}

void EvForgetMissingService() {
  std::lock_guard guard(g_missing.lock);
  ++g_missing.notice;
  g_missing.until = 0;
}

bool EvQuery(EvState& state, const EvQuerySpec& query, bool sentOnly) {
  // Every caller runs under a deadline; one of its own keeps the wait bounded
  // for any that would not (the budget only shrinks once a deadline is set).
  EvDeadlineScope restore;
  if (t_deadline == 0) t_deadline = timesource::Ticks() + TimeoutMs();
  if (EvRemainingMs() == 0) return false;
  const EvServiceWindow service = EvFindService();
  if (service.window == 0) return false;
  const EvSystem& sys = System();
  EvExchangeRequest request{query, kDefaultReplyCode};
  // An elevated process also asks for a reply code that no other program can
  // guess, so that only the service it asked can answer.
  if (sys.processElevated() && !sys.randomCode(request.replyCode)) return false;
  // The exchange empties the reply only once its reply window exists: a call
  // nested through a dispatch fails before that and leaves the outer
  // exchange's reply alone.
  return sys.exchange(service.window, request, sentOnly, state.reply) && state.reply.received &&
         state.reply.bytes.size() >= kReplyMinBytes;
}

bool EvQueryHalfBudget(EvState& state, const EvQuerySpec& query) {
  EvDeadlineScope restore;
  const uint32_t half = EvRemainingMs() / 2;
  if (half == 0) return false;
  t_deadline = timesource::Ticks() + half;
  return EvQuery(state, query, false);
}

}  // namespace everything
