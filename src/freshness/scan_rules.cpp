/*
 * Gives a folder walk its plain answers about paths, times and its step budget.
 * NormalisedFolderPath yields the spelling for matching, which must still be lower-cased before
 * IsExcludedPath sees it; the access functions yield the spelling for opening.
 * DosStampOfLocalTicks and InDosRange share two day limits computed at start-up, so a stamp from
 * the first passes the second.
 */
#include "freshness/scan_rules.h"

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/long_path.h"

namespace freshness {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01, where file times start, to 1899-12-30, day 0 of a DayStamp.
constexpr int64_t kFileTimeDayZero = 109205;

long long DayNumber(int year, int month, int day) {
  long long n = 0;
  calendar::DayNumberOf(year, month, day, n);
  return n;
}

// The first day the DOS form holds and the first one past it.
const long long kDosFirstDay = DayNumber(1980, 1, 1);
const long long kDosPastLastDay = DayNumber(2108, 1, 1);

}  // namespace

bool TakeBudgetUnit(int& budget) {
  if (budget < 0) return true;
  if (budget == 0) return false;
  // The step that reaches 0 is refused, so a budget of n grants n - 1 steps.
  return --budget != 0;
}

bool IsExcludedPath(const ExcludeLists& lists, text::TextView lowerPath) {
  // An empty fragment would be found in every path.
  for (const auto& part : lists.ExcludePathParts)
    if (lowerPath.find(part) != text::TextView::npos) return true;
  return false;
}

text::Text NormalisedFolderPath(text::TextView path) {
  const text::Text plain = paths::StripLongPathPrefix(path);
  text::Text out;
  out.reserve(plain.size() + 1);
  size_t lead = 0;  // separators that belong to the root and are never dropped
  if (plain.size() >= 2 && (plain[0] == u'\\' || plain[0] == u'/') && (plain[1] == u'\\' || plain[1] == u'/')) {
    out = u"\\\\";
    lead = 2;
  }
  for (size_t i = lead; i < plain.size(); ++i) {
    const char16_t c = plain[i] == u'/' ? u'\\' : plain[i];
    if (c == u'\\' && out.size() > lead && out.back() == u'\\') continue;
    out += c;
  }
  while (out.size() > lead && out.back() == u'\\' && !(out.size() == 3 && out[1] == u':')) out.pop_back();
  if (out.size() == 2 && out[1] == u':') out += u'\\';
  return out;
}

std::optional<daystamp::DayStamp> DosStampOfLocalTicks(int64_t localTicks) {
  if (localTicks < 0) return std::nullopt;
  int64_t seconds = localTicks / kTicksPerSecond;
  // A day has an even number of seconds, so rounding down never changes the date.
  seconds -= seconds % 2;
  const long long day = seconds / kSecondsPerDay - kFileTimeDayZero;
  if (day < kDosFirstDay || day >= kDosPastLastDay) return std::nullopt;
  // The same arithmetic as composing the DOS fields, so both give the same double.
  return double(day) + double(seconds % kSecondsPerDay) / 86400.0;
}

bool InDosRange(daystamp::DayStamp stamp) {
  // The upper limit is exclusive, which keeps every time of day on 2107-12-31 inside.
  return stamp >= double(kDosFirstDay) && stamp < double(kDosPastLastDay);
}

text::Text ExactAccessPath(text::TextView path) { return paths::ExactPath(path); }

text::Text ChildHostPath(text::TextView parent, text::TextView name) {
  text::Text child(parent);
  if (child.empty() || child.back() != u'\\') child += u'\\';
  child += name;
  return child;
}

text::Text ChildAccessPath(text::TextView parentAccess, text::TextView name) {
  text::Text child = ChildHostPath(parentAccess, name);
  // The system takes a path in this form literally, so a name such as "a." keeps its dot.
  if (parentAccess.substr(0, 4) == u"\\\\?\\") return child;
  return paths::LongPath(child);
}

}  // namespace freshness
