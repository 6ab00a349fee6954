#include "freshness/date_update.h"

#include <cmath>

#include "KalimoProcs/calendar.h"
#include "freshness/dir_scan.h"

namespace freshness {
namespace {

// Dates as whole milliseconds: the resolution of a DayStamp written to disk
// and read back.
long long Ms(DayStamp x) { return std::llround(x * 86400000.0); }

}  // namespace

bool HasCreationMarker(DayStamp creation) {
  calendar::CivilTime t;
  if (!calendar::Split(creation, t)) return false;
  return t.second % 10 == 0 && t.millisecond == 700;
}

DayStamp WithCreationMarker(DayStamp creation) {
  calendar::CivilTime t;
  if (!calendar::Split(creation, t)) return creation;
  t.second -= t.second % 10;
  t.millisecond = 700;
  DayStamp out = creation;
  calendar::Compose(t, out);
  return out;
}

void ApplyCreationRule(DayStamp& creation, DayStamp lastWrite, int creationMode, DayStamp& notedCreation) {
  if (creationMode <= 0 || Ms(creation) <= Ms(lastWrite)) return;
  if (HasCreationMarker(creation)) return;
  creation = lastWrite;
  notedCreation = lastWrite;
}

DatePlan DecideDate(const DateInput& in) {
  const long long w = Ms(in.lastWrite);
  const long long margin = in.margin > 0 ? Ms(in.margin) : 0;
  DatePlan plan;
  auto keep = [&] {
    plan.status = kScanNoChange;
    plan.reported = in.lastWrite;
    plan.write = in.notedCreation != 0;
    plan.writeCreation = in.notedCreation;
    plan.writeLastWrite = 0;
    plan.failureIsReported = false;
    return plan;
  };
  if (in.newest == 0) return keep();
  long long newest = Ms(in.newest);
  if (std::llabs(w - newest) <= margin || (in.aborted && newest - w <= margin)) return keep();

  DayStamp date = in.newest;
  DayStamp noted = in.notedCreation;
  if (newest < Ms(in.creation)) {
    if (in.creationMode == 1) {
      // The last-write date may not go below the creation date. Once it sits
      // right above it, later walks find it within the margin and leave it,
      // instead of rewriting the same date and reporting a move every time.
      date = in.creation + daystamp::kSecond;
      if (std::llabs(w - Ms(date)) <= margin) return keep();
    } else if (in.creationMode == 2) {
      noted = WithCreationMarker(in.creation);
    }
  }
  plan.reported = date;
  plan.status = Ms(date) > w ? kScanMovedLater : kScanMovedEarlier;
  plan.write = true;
  plan.writeCreation = noted;
  plan.writeLastWrite = date;
  plan.failureIsReported = true;
  return plan;
}

}  // namespace freshness

namespace freshness {

void OpenDateWrites(DateWriteGate& gate) {
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.closed = false;
  gate.closing = false;
}

void CloseDateWrites(DateWriteGate& gate) {
  gate.closing = true;
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.closed = true;
}

}  // namespace freshness
