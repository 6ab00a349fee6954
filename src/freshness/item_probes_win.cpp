/*
 * Reads times and attributes of single items and converts between UTC file times and local day
 * stamps. A probe first brings the path into its exact form, makes one system query, lets
 * PickFileTime choose among the raw UTC times and only then converts the choice. The functions
 * without an offset parameter take the current offset and pass it to their "At" forms, which do
 * the work.
 */
#include <windows.h>

#include <algorithm>
#include <iterator>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/step_marks.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/file_times.h"
#include "freshness/item_probes.h"
#include "freshness/scan_rules.h"

namespace freshness {
namespace {

using calendar::ToFileTime;
int64_t Ticks(const FILETIME& ft) { return calendar::FileTimeTicks(ft); }

// The exact form of a probed path, put together on the stack when it fits:
// a probe is one system call, and an allocation per request would add a
// noticeable part to it.
class ExactName {
 public:
  explicit ExactName(text::TextView path) {
    paths::ExactParts parts;
    const size_t units = paths::ExactPathParts(path, parts) ? parts.prefix.size() + parts.rest.size() + 1 : 0;
    // units counts prefix, rest and one place for a trailing separator, but not the final zero.
    // Requiring it to stay below 520 leaves room for that zero: 519 units still fit, 520 go to the
    // heap string. Zero means the path could not be split into parts.
    if (units == 0 || units >= std::size(small_)) {
      spill_ = ExactAccessPath(path);
      name_ = wide::W(spill_);
      return;
    }
    char16_t* end = std::copy(parts.prefix.begin(), parts.prefix.end(), small_);
    end = std::copy(parts.rest.begin(), parts.rest.end(), end);
    if (parts.trailingSeparator) *end++ = u'\\';
    *end = 0;
    name_ = wide::W(small_);
  }
  // name_ points into this object's own buffer or string, so a copied pointer would still refer to
  // the source object.
  ExactName(const ExactName&) = delete;
  ExactName& operator=(const ExactName&) = delete;
  const wchar_t* get() const { return name_; }

 private:
  char16_t small_[520];
  text::Text spill_;
  const wchar_t* name_ = nullptr;
};

}  // namespace

daystamp::DayStamp FileTimeToDayStampAt(int64_t fileTime, int64_t localOffset) {
  // The offset is added before the split into fields because FileTimeToSystemTime knows no time
  // zone.
  FILETIME local = ToFileTime(fileTime + localOffset);
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&local, &st)) return 0;
  return calendar::FromSystemTime(st);
}

int64_t DayStampToFileTimeAt(daystamp::DayStamp stamp, int64_t localOffset) {
  calendar::CivilTime c;
  if (!calendar::Split(stamp, c)) return 0;
  SYSTEMTIME st{};
  st.wYear = WORD(c.year);
  st.wMonth = WORD(c.month);
  st.wDay = WORD(c.day);
  // SYSTEMTIME counts weekdays from Sunday as 0, one less than the value from Split.
  // SystemTimeToFileTime ignores this field.
  st.wDayOfWeek = WORD(c.dayOfWeek - 1);
  st.wHour = WORD(c.hour);
  st.wMinute = WORD(c.minute);
  st.wSecond = WORD(c.second);
  st.wMilliseconds = WORD(c.millisecond);
  FILETIME local{};
  if (!SystemTimeToFileTime(&st, &local)) return 0;
  const int64_t utc = Ticks(local) - localOffset;
  // Removing the offset can pass below the start of file times: midnight of 1601-01-01 at an
  // offset of plus one hour gives minus one hour, reported as 0. WriteDirTimes relies on that 0 to
  // refuse a date.
  return utc > 0 ? utc : 0;
}

daystamp::DayStamp FileTimeToDayStamp(int64_t fileTime) {
  return FileTimeToDayStampAt(fileTime, timesource::LocalOffsetTicks());
}

int64_t DayStampToFileTime(daystamp::DayStamp stamp) {
  return DayStampToFileTimeAt(stamp, timesource::LocalOffsetTicks());
}

bool GetItemTimeAndAttributes(text::TextView path, int whichForFiles, int whichForDirs, uint32_t& attributes,
                              daystamp::DayStamp& date, ProbedTimes* raw, const int64_t* localOffset) {
  // Cleared before the query, so a failure leaves zeroes; raw is not touched in that case.
  attributes = 0;
  date = 0;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const ExactName name(path);
  stepmarks::Mark("probe: path form");
  const BOOL found = GetFileAttributesExW(name.get(), GetFileExInfoStandard, &data);
  stepmarks::Mark("attribute query");
  if (!found) return false;
  // The parameter named attributes does not hide the namespace, since a lookup before "::" ignores
  // variables.
  int which = (data.dwFileAttributes & attributes::kDirectory) ? whichForDirs : whichForFiles;
  const int64_t picked = PickFileTime(which, Ticks(data.ftCreationTime), Ticks(data.ftLastWriteTime));
  date = localOffset ? FileTimeToDayStampAt(picked, *localOffset) : FileTimeToDayStamp(picked);
  attributes = data.dwFileAttributes;
  // Holds both unpicked times, so a later user can apply another selector without a second query.
  if (raw) *raw = {Ticks(data.ftCreationTime), Ticks(data.ftLastWriteTime), data.dwFileAttributes};
  return true;
}

daystamp::DayStamp GetFileTimeByFind(text::TextView path, int which) {
  WIN32_FIND_DATAW fd{};
  text::Text p = ExactAccessPath(path);
  // Only the entry itself is wanted: the search is closed at once.
  if (!win::FindHandle(FindFirstFileW(wide::W(p), &fd))) return 0;
  if (fd.dwFileAttributes & attributes::kDirectory) return 0;
  // FileTimeToDosDateTime makes no zone conversion either, so the offset goes in first. It fails
  // for years before 1980 or after 2107, which ends in the 0 below.
  const FILETIME local = ToFileTime(PickFileTime(which, Ticks(fd.ftCreationTime), Ticks(fd.ftLastWriteTime)) +
                                    timesource::LocalOffsetTicks());
  WORD dosDate = 0, dosTime = 0;
  if (!FileTimeToDosDateTime(&local, &dosDate, &dosTime)) return 0;
  uint32_t joined = (uint32_t(dosDate) << 16) | dosTime;
  if (joined == 0xFFFFFFFF) return 0;
  return DosTimeToDayStamp(joined).value_or(0);
}

uint32_t GetAttributesOnly(text::TextView path) {
  // Must outlive the system call, because get() returns a pointer into it.
  const ExactName name(path);
  stepmarks::Mark("probe: path form");
  const uint32_t attributes = GetFileAttributesW(name.get());
  stepmarks::Mark("attribute query");
  return attributes;
}

bool GetDirTimes(text::TextView path, daystamp::DayStamp& creation, daystamp::DayStamp& lastWrite,
                 uint32_t& attributes) {
  creation = lastWrite = 0;
  attributes = 0;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  text::Text p = ExactAccessPath(path);
  if (!GetFileAttributesExW(wide::W(p), GetFileExInfoStandard, &data)) return false;
  // Unlike the other probes this one makes no choice between the two times and accepts files too;
  // the caller can tell by the attributes.
  attributes = data.dwFileAttributes;
  creation = FileTimeToDayStamp(Ticks(data.ftCreationTime));
  lastWrite = FileTimeToDayStamp(Ticks(data.ftLastWriteTime));
  return true;
}

}  // namespace freshness
