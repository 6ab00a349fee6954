#include "KalimoProcs/date_pattern.h"

// Placeholder until the pattern language lands.
namespace patterns {

DateFormatResult FormatDateTime(text::TextView, daystamp::DayStamp, const FormatSettings&) {
  return {true, {}, {}};
}

text::Text FormatNumber(text::TextView, double, const FormatSettings&) { return {}; }

}  // namespace patterns
