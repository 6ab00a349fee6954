/*
 * Builds the built-in values of the three age modes; only mode 1 has non-zero thresholds.
 */
#include "config/settings.h"

namespace config {
namespace {

TypeSuffixes Same(const char16_t* s) { return TypeSuffixes{{Text(s), Text(s), Text(s)}}; }

}  // namespace

std::array<AgeModeSection, 3> Settings::BuiltInModes() {
  std::array<AgeModeSection, 3> m;
  // Each quotient is a duration in days: 600 minutes give 600 / 1440, about 0.417, and 24 hours
  // give 1.
  m[0].thresholds = {60.0 / 86400.0, 600.0 / 1440.0, 24.0 / 24.0, 90.0, 0.0, 0.0};
  m[0].suffixes = {Same(u" s"), Same(u" m"), Same(u" h"), TypeSuffixes{{u" day", u" days", u" days"}},
                   Same(u" M"), Same(u" Y")};
  m[0].FullDateTimeFormat = u"yyyy.mm";
  for (int i = 1; i < 3; ++i) {
    m[i].thresholds = {};
    m[i].suffixes = {Same(u" s"), Same(u" m"), Same(u" h"), Same(u" d"), Same(u" M"), Same(u" Y")};
  }
  m[1].FullDateTimeFormat = u"yyyy.mm.dd";
  m[2].FullDateTimeFormat = u"hh:nn";
  return m;
}

}  // namespace config
