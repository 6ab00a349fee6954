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

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Every part after the root is a plain name: not empty, not "." or "..".
bool PlainParts(text::TextView rest) {
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == text::TextView::npos) end = rest.size();
    text::TextView part = rest.substr(start, end - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool TakeBudgetUnit(int& budget) {
  if (budget < 0) return true;
  if (budget == 0) return false;
  return --budget != 0;
}

bool IsExcludedPath(const ExcludeLists& lists, text::TextView lowerPath) {
  for (const auto& part : lists.ExcludePathParts)
    if (lowerPath.find(part) != text::TextView::npos) return true;
  return false;
}

std::optional<daystamp::DayStamp> DosStampOfLocalTicks(int64_t localTicks) {
  if (localTicks < 0) return std::nullopt;
  int64_t seconds = localTicks / kTicksPerSecond;
  seconds -= seconds % 2;
  const long long day = seconds / kSecondsPerDay - kFileTimeDayZero;
  if (day < kDosFirstDay || day >= kDosPastLastDay) return std::nullopt;
  // The same arithmetic as composing the DOS fields, so both give the same double.
  return double(day) + double(seconds % kSecondsPerDay) / 86400.0;
}

bool InDosRange(daystamp::DayStamp stamp) {
  return stamp >= double(kDosFirstDay) && stamp < double(kDosPastLastDay);
}

text::Text ExactAccessPath(text::TextView path) {
  if (path.substr(0, 4) == u"\\\\?\\" || path.substr(0, 4) == u"\\\\.\\") return text::Text(path);
  if (path.find(u'/') == text::TextView::npos) {
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && path[2] == u'\\') {
      if (path.size() == 3 || PlainParts(path.substr(3))) return u"\\\\?\\" + text::Text(path);
    } else if (path.size() > 2 && path[0] == u'\\' && path[1] == u'\\') {
      // \\server\share\...: at least a server and a share.
      text::TextView rest = path.substr(2);
      if (rest.find(u'\\') != text::TextView::npos && PlainParts(rest))
        return u"\\\\?\\UNC\\" + text::Text(rest);
    }
  }
  return paths::LongPath(path);
}

text::Text ChildHostPath(text::TextView parent, text::TextView name) {
  text::Text child(parent);
  if (child.empty() || child.back() != u'\\') child += u'\\';
  child += name;
  return child;
}

text::Text ChildAccessPath(text::TextView parentAccess, text::TextView name) {
  text::Text child = ChildHostPath(parentAccess, name);
  if (parentAccess.substr(0, 4) == u"\\\\?\\") return child;
  return paths::LongPath(child);
}

}  // namespace freshness
