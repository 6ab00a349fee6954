/*
 * Turns a byte count into a number in a chosen unit and into grouped text, and lays both out in a
 * buffer as a double followed by a string. Scaling comes first: FormatSizeText and WriteSizeValue
 * take a value already in its unit and do not divide it again for the fixed units. The readable
 * unit differs, since its value stays in bytes and is divided only while its text is made.
 */
#include "size/size_text.h"

#include <cstring>
#include <string>

#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/date_pattern.h"
#include "KalimoProcs/host_buffer.h"

namespace sizecol {
namespace {

constexpr double kOneStep = 0.0009765625;  // 1/1024, exact in a double
constexpr const char16_t* kSuffixes[] = {u"B", u"kB", u"MB", u"GB", u"TB", u"PB", u"EB"};
constexpr int kMaxSteps = 6;

// Digits of the whole part of a non-negative value; values past 10^18 all
// count as long enough to need no decimals.
size_t WholeDigits(double v) {
  // Casting a double outside the range of long long is undefined, so the bound is tested before
  // the cast; NaN fails the test too and takes the constant.
  const long long whole = v < 1e18 ? static_cast<long long>(v) : 1000000000000000000LL;
  return std::to_string(whole).size();
}

}  // namespace

double ScaleToUnit(double bytes, int unitIndex) {
  if (unitIndex == kUnitHumanReadable) return bytes;
  // A huge index would loop for long; once the value is 0 further steps
  // change nothing.
  for (int step = 0; step < unitIndex && bytes != 0; ++step) bytes *= kOneStep;
  return bytes;
}

text::Text HumanReadableSize(double bytes, const patterns::FormatSettings& fs) {
  double v = bytes;
  int steps = 0;
  // The step limit is also the last index of kSuffixes, so raising it needs another suffix.
  while (v >= 1024 && steps < kMaxSteps) {
    v *= kOneStep;
    ++steps;
  }
  text::Text pattern = u"#,##0";
  if (steps > 0) {
    const size_t digits = WholeDigits(v);
    // 123456789 bytes become about 117.74 after two steps; three whole digits leave one optional
    // decimal, giving "117.7".
    if (digits < 4) pattern += u"." + text::Text(4 - digits, u'#');
  }
  return patterns::FormatNumber(pattern, v, fs) + u" " + kSuffixes[steps];
}

text::Text FormatSizeText(double value, int unitIndex, const patterns::FormatSettings& fs) {
  if (unitIndex == kUnitHumanReadable) return HumanReadableSize(value, fs);
  return patterns::FormatNumber(unitIndex == kUnitBytes ? u"#,##0" : u"#,##0.###", value, fs);
}

bool WriteSizeValue(double value, int unitIndex, void* buffer, int lengthBytes, bool wide,
                    const patterns::FormatSettings& fs) {
  constexpr int kValueBytes = int(sizeof(double));
  if (!buffer || lengthBytes < kValueBytes) return false;
  std::memcpy(buffer, &value, sizeof value);
  if (lengthBytes == kValueBytes) return true;
  char* textStart = static_cast<char*>(buffer) + kValueBytes;
  const text::Text shown = FormatSizeText(value, unitIndex, fs);
  if (wide)
    hostbuffer::CopyText16(shown, textStart, lengthBytes - kValueBytes);
  else
    hostbuffer::CopyText8(ansi::FromText(shown), textStart, lengthBytes - kValueBytes);
  return true;
}

}  // namespace sizecol
