// Fuzzes the date-time pattern language (a user may type any pattern into the
// settings file) and the number patterns.
//
// Input: byte 0 chooses the variant (bit 0: raw date bits, bit 1: also the
// stress settings, bit 3: number patterns too, bit 2: raw number bits, bits
// 4-5: decimals, bits 6-7: power of ten to divide by), bytes 1..8 give the
// date (raw double bits or a stamp folded into years 1..9999) and the number,
// the rest is the pattern as UTF-16LE.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KalimoProcs/date_pattern.h"

namespace {

using patterns::FormatSettings;
using text::Text;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Settings whose own formats expand further formats, quote, and repeat
// tokens, so that nesting and the length cap are exercised as well.
const FormatSettings& StressSettings() {
  static const FormatSettings fs = [] {
    FormatSettings s;
    s.DateSeparator = u'-';
    s.TimeSeparator = u'.';
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'\u00a0';
    s.ShortDateFormat = u"dd/mm/yyyy ddddd c 'q";
    s.LongDateFormat = u"dddd, d. mmmm yyyy tt f" + Text(300, u'x');
    s.ShortTimeFormat = u"hh:mm ampm t";
    s.LongTimeFormat = u"";
    s.TimeAMString = Text(200, u'A');
    s.TimePMString = u"\U0001F600";
    return s;
  }();
  return fs;
}

bool HasLetterA(const Text& s) {
  for (char16_t c : s)
    if (c == u'a' || c == u'A') return true;
  return false;
}

void CheckDate(const Text& pattern, double when, const FormatSettings& fs, bool formatsAreSound) {
  patterns::DateFormatResult r = patterns::FormatDateTime(pattern, when, fs);
  if (r.ok) {
    if (r.text.size() > patterns::kMaxFormattedLength) Fail("date text longer than 255");
    if (!r.error.empty()) Fail("error text on success");
  } else {
    if (r.error != patterns::kIllegalFormatChar) Fail("unexpected error text");
    if (!r.text.empty()) Fail("text on failure");
    // Only an "a" can fail a pattern.
    if (formatsAreSound && !HasLetterA(pattern)) Fail("failure without an a");
  }
}

void CheckNumber(double value, const char16_t* pattern, int decimals) {
  Text out = patterns::FormatNumber(pattern, value, FormatSettings{});
  if (!std::isfinite(value)) return;
  std::string plain;
  for (char16_t c : out) {
    if (c == u',') continue;
    if (!(c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'))) Fail("stray character in a number");
    plain += char(c);
  }
  if (plain == "-0") Fail("negative zero");
  if (std::fabs(value) >= 1e15) return;  // beyond that a double has no decimals to check
  double back = std::strtod(plain.c_str(), nullptr);
  double tolerance = 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(value) * 1e-15;
  if (std::fabs(back - value) > tolerance) Fail("number rounded too far");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t head[9] = {};
  std::memcpy(head, data, size < 9 ? size : 9);
  const uint8_t variant = head[0];

  uint64_t bits;
  std::memcpy(&bits, head + 1, 8);
  double raw;
  std::memcpy(&raw, &bits, 8);
  // Years 1..9999 span 3,652,059 days; the low bits give the time of day.
  double folded = -693593.0 + double(bits % 3652059) + double((bits >> 22) % 86400000) / 86400000.0;
  const double when = (variant & 1) ? raw : folded;

  Text pattern;
  for (size_t i = 9; i + 1 < size; i += 2) pattern += char16_t(data[i] | (data[i + 1] << 8));

  CheckDate(pattern, when, FormatSettings{}, true);
  if (variant & 2) CheckDate(pattern, when, StressSettings(), false);

  if (variant & 8) {
    patterns::FormatNumber(pattern, when, StressSettings());
    static const char16_t* const kNumberPatterns[] = {u"#,##0", u"#,##0.#", u"#,##0.##", u"#,##0.###"};
    const int decimals = (variant >> 4) & 3;
    const double number = (variant & 4) ? raw : double(int64_t(bits)) / std::pow(10.0, variant >> 6);
    CheckNumber(number, kNumberPatterns[decimals], decimals);
  }
  return 0;
}
