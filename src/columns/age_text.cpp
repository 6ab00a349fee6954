#include "columns/age_text.h"

#include <cmath>
#include <limits>

#include "KalimoProcs/date_pattern.h"

namespace columns {
namespace {

// A date up to this far in the future counts as now: clocks of file servers
// and of this machine rarely agree to the second.
constexpr DayStamp kFutureTolerance = 3.0 / 86400.0;

// The number shown by a row of the ladder, from an age in days.
double AgeInUnit(DayStamp age, int unit) {
  switch (unit) {
    case config::kSec: return age * 86400.0;
    case config::kMin: return age * 1440.0;
    case config::kHour: return age * 24.0;
    case config::kDay: return age;
    case config::kMonth: return age / 30.0;
    default: return age / 365.0;
  }
}

// The threshold in the unit the row's width comes from; months and years
// take their width from the threshold in days.
double ThresholdInUnit(DayStamp threshold, int unit) {
  switch (unit) {
    case config::kSec: return threshold * 86400.0;
    case config::kMin: return threshold * 1440.0;
    case config::kHour: return threshold * 24.0;
    default: return threshold;
  }
}

double RoundHalfEven(double x) {
  double fl = std::floor(x);
  double frac = x - fl;
  if (frac < 0.5) return fl;
  if (frac > 0.5) return fl + 1;
  return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

}  // namespace

int32_t RoundHalfEvenToInt32(double x) {
  if (std::isnan(x)) return 0;
  double r = RoundHalfEven(x);
  if (!(r < double(std::numeric_limits<int32_t>::max()))) return std::numeric_limits<int32_t>::max();
  if (r < double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

int PluralForm(int64_t n) {
  if (n < 0) n = -n;  // n never comes from a negative age; keep % away from negative results
  int64_t a = n % 10, b = n % 100;
  if (a == 1 && b != 11) return 1;
  if (a >= 2 && a <= 4 && !(b >= 12 && b <= 14)) return 2;
  return 3;
}

text::Text PaddedNumber(int32_t n, double thresholdInUnit, text::TextView fill) {
  text::Text s = text::Decimal(n);
  if (fill.empty()) return s;
  double widthValue = std::isnan(thresholdInUnit) ? 0 : RoundHalfEven(thresholdInUnit);
  // Keeps the cast defined for absurd thresholds; 19 digits is the most a width can need.
  widthValue = std::fmax(std::fmin(widthValue, 1e18), -1e18);
  size_t width = text::Decimal(static_cast<long long>(widthValue)).size();
  // The fill is one character, which may be a surrogate pair: repeat it whole.
  text::TextView one = text::FirstCharacter(fill);
  text::Text filled;
  for (size_t digits = s.size(); digits < width; ++digits) filled += one;
  return filled + s;
}

text::Text AgeText(DayStamp itemTime, DayStamp now, int mode, const config::Settings& settings,
                   const patterns::FormatSettings& fs) {
  if (itemTime == 0 || !std::isfinite(itemTime)) return settings.age.StrNoDateTime;
  const config::AgeModeSection& m = settings.modes[config::ModeIndex(mode)];

  DayStamp diff = now - itemTime;
  DayStamp age = std::fabs(diff);
  bool ahead = false;
  if (diff < 0) {
    if (diff > -kFutureTolerance)
      age = 0;
    else
      ahead = true;
  }

  for (int unit = 0; unit < config::kUnitCount; ++unit) {
    DayStamp threshold = m.thresholds[unit];
    // Strict: since age >= 0, thresholds of 0 or below never apply.
    if (!(age < threshold)) continue;
    int32_t n = RoundHalfEvenToInt32(AgeInUnit(age, unit));
    text::Text t = PaddedNumber(n, ThresholdInUnit(threshold, unit), settings.age.AgeLeadingChar) +
                   m.suffixes[unit].forms[PluralForm(n) - 1];
    return ahead ? u"+" + t : t;
  }

  patterns::DateFormatResult date = patterns::FormatDateTime(m.FullDateTimeFormat, itemTime, fs);
  // A FullDateTimeFormat with a stray "a" cannot format any date. The column
  // shows the formatter's message so the user sees which setting to fix,
  // rather than a blank or a "no date" text that would hide the cause.
  if (!date.ok) return date.error;
  return date.text + m.SuffixFull;
}

}  // namespace columns
