// Number patterns of the size columns ("#,##0", "#,##0.###" and relatives).
#include <charconv>
#include <cmath>
#include <string>

#include "KalimoProcs/date_pattern.h"

namespace patterns {
namespace {

using text::Text;
using text::TextView;

constexpr size_t kMaxDecimals = 18;

struct NumberPattern {
  bool grouped = false;
  size_t decimals = 0;
};

NumberPattern ParseNumberPattern(TextView pattern) {
  NumberPattern np;
  size_t point = pattern.find(u'.');
  np.grouped = pattern.substr(0, point).find(u',') != TextView::npos;
  if (point != TextView::npos)
    for (char16_t c : pattern.substr(point + 1))
      if (c == u'#' && np.decimals < kMaxDecimals) ++np.decimals;
  return np;
}

// The shortest decimal digits that read back as `magnitude` (finite, >= 0),
// with the number of digits before the decimal point: value = 0.DIGITS x 10^pointPos.
void ShortestDigits(double magnitude, std::string& digits, int& pointPos) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view s(buf, size_t(res.ptr - buf));  // d[.ddd]e(+|-)xx
  size_t e = s.find('e');
  digits.assign(1, s[0]);
  if (e > 1) digits.append(s.substr(2, e - 2));
  std::string_view expText = s.substr(e + 1);
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  int exp10 = 0;
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  pointPos = exp10 + 1;
}

}  // namespace

Text FormatNumber(TextView pattern, double value, const FormatSettings& fs) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  const NumberPattern np = ParseNumberPattern(pattern);

  std::string digits;
  int pointPos = 0;
  ShortestDigits(std::fabs(value), digits, pointPos);

  // Fixed-point digits: the integer part, the kept decimals and one more
  // digit that decides the rounding.
  std::string fixed;
  const long long intCount = pointPos > 0 ? pointPos : 0;
  for (long long k = 0; k < intCount; ++k) fixed += size_t(k) < digits.size() ? digits[size_t(k)] : '0';
  if (intCount == 0) fixed += '0';
  for (size_t k = 0; k <= np.decimals; ++k) {
    long long index = pointPos + (long long)k;
    fixed += (index >= 0 && index < (long long)digits.size()) ? digits[size_t(index)] : '0';
  }
  size_t intLen = fixed.size() - np.decimals - 1;

  // Digits past the deciding one only matter when it is a 5, and then the
  // value is at least an exact half: up, away from zero, in either case.
  const bool roundUp = fixed.back() >= '5';
  fixed.pop_back();
  if (roundUp) {
    size_t k = fixed.size();
    while (k > 0 && fixed[k - 1] == '9') fixed[--k] = '0';
    if (k > 0) {
      ++fixed[k - 1];
    } else {
      fixed.insert(fixed.begin(), '1');
      ++intLen;
    }
  }

  std::string intPart = fixed.substr(0, intLen);
  std::string fracPart = fixed.substr(intLen);
  size_t firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();

  const bool isZero = intPart == "0" && fracPart.empty();
  Text out;
  if (value < 0 && !isZero) out += u'-';
  const char16_t thousands = fs.ThousandSeparator;
  for (size_t k = 0; k < intPart.size(); ++k) {
    if (np.grouped && thousands != 0 && k > 0 && (intPart.size() - k) % 3 == 0) out += thousands;
    out += char16_t(intPart[k]);
  }
  if (!fracPart.empty()) {
    out += fs.DecimalSeparator != 0 ? fs.DecimalSeparator : u'.';
    for (char d : fracPart) out += char16_t(d);
  }
  return out;
}

}  // namespace patterns
