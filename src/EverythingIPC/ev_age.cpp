// The newest date inside a folder: the cache, one age panel pass over the
// parent (the first item met below each child in a newest-first listing gives
// that child's date), and a single query for the folder itself.
#include <string>
#include <unordered_set>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "EverythingIPC/ev_services.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/step_marks.h"
#include "KalimoProcs/time_source.h"

namespace everything {
namespace {

constexpr int32_t kMaxPasses = 8;
constexpr size_t kMaxExcludedUnits = 8192;

bool LookupDate(EvState& state, text::TextView key, daystamp::DayStamp& date) {
  return DateLookup(state.tables, key, LookupClock(), date);
}

void StoreDate(EvState& state, text::TextView key, daystamp::DayStamp date, uint32_t generation) {
  DateStore(state.tables, key, date, StoreClock(generation));
}

}  // namespace

void EvAgePanel(EvState& state, text::TextView parent, uint32_t generation) {
  if (parent.empty() || CacheTtlMs() == 0 || EvRemainingMs() == 0) return;
  if (ClaimPanelAttempt(state.tables, parent, kPanelKindAge, StoreClock(generation), EvRemainingMs()) &&
      EvLogEnabled())
    EvLog("Age panel start: " + ansi::FromText(parent));
  TEvPanelAttempt& batch = PanelAttemptSlot(state.tables, parent, kPanelKindAge);
  // The claim can refuse for want of budget or time to live while the slot
  // holds another parent's batch: never run (or close) someone else's.
  if (batch.Path != parent || batch.Generation != generation) return;
  if (batch.Done || batch.Passes >= kMaxPasses) return;
  ++batch.Passes;

  EvQuerySpec query;
  if (!AgePanelQuery(parent, batch.Excluded, query) || !EvQueryHalfBudget(state, query)) {
    batch.Done = true;
    return;
  }
  const std::span<const uint8_t> reply = state.reply.bytes;
  const uint32_t count = ReplyCount(reply);
  if (count > kPanelMaxResults || ReplySort(reply) != kSortDateModifiedDescending) {
    batch.Done = true;
    return;
  }

  // Children met in this pass. Only the first item below a child is its
  // newest; a later one must not count even when two children share a date
  // table slot and the first child's entry was already pushed out.
  std::unordered_set<text::Text> met;
  int covered = 0;
  bool complete = true;
  EvItem item;
  for (uint32_t i = 0; i < count; ++i) {
    if (Generation() != generation || EvRemainingMs() == 0) {
      complete = false;
      break;
    }
    if (!EvReplyItem(reply, i, item) || item.value <= 0) continue;
    const text::TextView rest = RemainderUnder(item.name, parent);
    const size_t slash = rest.find(u'\\');
    if (slash == text::TextView::npos || slash == 0) continue;  // items lying directly in the parent
    text::Text child = text::Text(parent) + text::Text(rest.substr(0, slash));
    if (child.find(u'"') != text::Text::npos) continue;  // no real folder; would break the exclusion list
    if (!met.insert(child).second) continue;
    daystamp::DayStamp date = 0;
    if (LookupDate(state, child, date)) continue;
    if (!System().fileTimeToDayStamp(item.value, date)) continue;
    StoreDate(state, child, date, generation);
    ++covered;
    const text::Text term = u"\"" + child + u"\\\"";
    if (batch.Excluded.size() + term.size() + 1 > kMaxExcludedUnits) {
      batch.Done = true;
    } else {
      if (!batch.Excluded.empty()) batch.Excluded += u'|';
      batch.Excluded += term;
    }
  }
  if (covered == 0 || (complete && count == ReplyTotal(reply))) batch.Done = true;
  if (EvLogEnabled())
    EvLog("Age panel: pass=" + std::to_string(batch.Passes) + " covered=" + std::to_string(covered) +
          " items=" + std::to_string(count) + "/" + std::to_string(ReplyTotal(reply)) +
          " path=" + ansi::FromText(parent));
}

namespace {

// No date: whether a service window was there to give one.
EvAgeAnswer Unanswered(const EvServiceWindow& service) {
  return service.window != 0 ? EvAgeAnswer::NoAnswer : EvAgeAnswer::NoService;
}

}  // namespace

EvAgeAnswer EvFolderAgeAnswer(text::TextView path, bool aliasSwitch, daystamp::DayStamp& date) {
  date = 0;
  EvDeadlineScope restore;
  try {
    EvDeadline() = EvOwnDeadline();
    const uint32_t generation = Generation();
    std::shared_ptr<EvState> state = CurrentState();
    if (!state) return Unanswered(EvFindService());
    const text::Text key = EvCacheKey(path);
    daystamp::DayStamp found = 0;

    // A cached answer never waits behind another thread's query.
    if (aliasSwitch && !Unloading()) {
      std::unique_lock busy(state->busyLock, std::try_to_lock);
      if (busy && LookupDate(*state, key, found)) {
        date = found;
        return EvAgeAnswer::Answered;
      }
    }

    // Whether a service is there is asked before the folder is opened for its
    // final path: without one, that would cost more than the listing that
    // stands in for the service. A window found here is what the answers
    // below go by; one that vanishes meanwhile gives "no answer", which lets
    // the walk move a date later only.
    const EvServiceWindow service = EvFindService();
    stepmarks::Mark("service: window lookup");
    if (service.window == 0) return EvAgeAnswer::NoService;
    const text::Text canonical = EvCanonicalPath(path);
    stepmarks::Mark("service: final path of the folder");
    if (!EvAcquireBusyLock(*state)) return Unanswered(service);
    std::unique_lock busy(state->busyLock, std::adopt_lock);
    auto answer = [&] {
      if (aliasSwitch && key != canonical) StoreDate(*state, key, found, generation);
      date = found;
      return EvAgeAnswer::Answered;
    };
    if (LookupDate(*state, canonical, found)) return answer();
    const bool ready = EverythingReady(service);
    stepmarks::Mark("service: readiness");
    if (!ready) return Unanswered(service);
    EvAgePanel(*state, ParentForm(canonical), generation);
    if (LookupDate(*state, canonical, found)) return answer();

    if (EvLogEnabled()) EvLog("Age single: " + ansi::FromText(canonical));
    EvQuerySpec query;
    if (!FolderAgeQuery(canonical, query) || !EvQuery(*state, query, false)) return Unanswered(service);
    // The service matches without regard to case: the newest item may lie
    // in a namesake that differs in case only, which is no answer.
    int64_t fileTime = 0;
    if (!EvSingleDate(state->reply.bytes, canonical, fileTime) || !System().fileTimeToDayStamp(fileTime, found))
      return Unanswered(service);
    StoreDate(*state, canonical, found, generation);
    return answer();
  } catch (...) {
    date = 0;
    return EvAgeAnswer::NoAnswer;
  }
}

bool EvFolderAge(text::TextView path, bool aliasSwitch, daystamp::DayStamp& date) {
  return EvFolderAgeAnswer(path, aliasSwitch, date) == EvAgeAnswer::Answered;
}

}  // namespace everything
