/*
 * Runs FormatNumber over tables of value, pattern and expected text, and Check compares each row
 * in UTF-8 so that a failure prints readable text. Tables that use default-constructed
 * FormatSettings count on its separators being a comma for thousands and a point for decimals. The
 * regional test sets its own separators and, for the no-break space and the missing separator,
 * compares UTF-16 directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "KalimoProcs/date_pattern.h"

namespace patterns {
namespace {

struct Case {
  double value;
  const char16_t* pattern;
  const char* expected;
};

// Takes a half-open range, so tables of different lengths share one loop. EXPECT lets the later
// rows run after a failed one, and the trace tells which row it was.
void Check(const FormatSettings& fs, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(text::ToUtf8(c->pattern) + " " + std::to_string(c->value));
    EXPECT_EQ(text::ToUtf8(FormatNumber(c->pattern, c->value, fs)), c->expected);
  }
}

TEST(NumberPattern, SizeColumnTable) {
  const Case cases[] = {
      {0, u"#,##0", "0"},
      {0, u"#,##0.###", "0"},
      {0, u"#,##0.#", "0"},
      {1023, u"#,##0", "1,023"},
      {1023, u"#,##0.###", "1,023"},
      {1023, u"#,##0.#", "1,023"},
      {1.6, u"#,##0", "2"},
      {1.6, u"#,##0.###", "1.6"},
      {1.6, u"#,##0.#", "1.6"},
      {0.26, u"#,##0", "0"},
      {0.26, u"#,##0.###", "0.26"},
      {0.26, u"#,##0.#", "0.3"},
      {1234567.891, u"#,##0", "1,234,568"},
      {1234567.891, u"#,##0.###", "1,234,567.891"},
      {1234567.891, u"#,##0.#", "1,234,567.9"},
      {1234567.891, u"#,##0.##", "1,234,567.89"},
      {123456789.0 / 1048576.0, u"#,##0.#", "117.7"},
      {1000000.0 / 1048576.0, u"#,##0.###", "0.954"},
      {1.5, u"#,##0.###", "1.5"},
  };
  Check(FormatSettings{}, std::begin(cases), std::end(cases));
}

TEST(NumberPattern, GroupingAndSigns) {
  // The carry in 999999.5 runs through six nines and adds a leading 1, so grouping must count
  // digits after rounding. -0.0005 rounds to 0.001 and keeps its sign.
  const Case cases[] = {
      {999, u"#,##0", "999"},
      {1000, u"#,##0", "1,000"},
      {999999.5, u"#,##0", "1,000,000"},
      {123456789012.0, u"#,##0", "123,456,789,012"},
      {1e20, u"#,##0", "100,000,000,000,000,000,000"},
      {-1234.5, u"#,##0", "-1,235"},
      {-1234.5, u"#,##0.###", "-1,234.5"},
      {-0.0, u"#,##0", "0"},
      {-0.4, u"#,##0", "0"},         // rounds to zero: no sign
      {-0.0004, u"#,##0.###", "0"},
      {-0.0005, u"#,##0.###", "-0.001"},
      {1e-300, u"#,##0.###", "0"},
      {1234, u"0", "1234"},          // no comma: no grouping
  };
  Check(FormatSettings{}, std::begin(cases), std::end(cases));
  std::string huge = text::ToUtf8(FormatNumber(u"#,##0", 1.7976931348623157e308, FormatSettings{}));
  // The largest double has 309 integer digits, with (309 - 1) / 3 = 102 separators between them.
  EXPECT_EQ(huge.size(), 309u + 102u);
  EXPECT_EQ(huge.substr(0, 8), "179,769,");
}

// An exact half, as the value would be written, rounds away from zero; the
// binary double behind 1.005 or 2.675 lies just below the half and must not
// decide.
TEST(NumberPattern, HalvesRoundAwayFromZero) {
  // 1.005 has the shortest digits 1005, so the digit after 1.00 is a 5 and gives 1.01. 0.449999
  // stays 0.4 because the single deciding digit is a 4.
  const Case cases[] = {
      {0.5, u"#,##0", "1"},
      {1.5, u"#,##0", "2"},
      {2.5, u"#,##0", "3"},
      {-2.5, u"#,##0", "-3"},
      {0.125, u"#,##0.##", "0.13"},
      {1.005, u"#,##0.##", "1.01"},
      {2.675, u"#,##0.##", "2.68"},
      {0.0005, u"#,##0.###", "0.001"},
      {9.9995, u"#,##0.###", "10"},
      {0.95, u"#,##0.#", "1"},
      {0.15, u"#,##0.#", "0.2"},
      {0.449999, u"#,##0.#", "0.4"},
  };
  Check(FormatSettings{}, std::begin(cases), std::end(cases));
}

TEST(NumberPattern, RegionalSeparators) {
  // The pattern still writes ',' and '.' as its own syntax; the settings change the output alone.
  FormatSettings fs;
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  const Case cases[] = {
      {1.5, u"#,##0.#", "1,5"},
      {1234567.891, u"#,##0.###", "1.234.567,891"},
      {1536, u"#,##0", "1.536"},
  };
  Check(fs, std::begin(cases), std::end(cases));
  fs.ThousandSeparator = u'\u00a0';
  EXPECT_EQ(FormatNumber(u"#,##0", 1234567, fs), u"1\u00a0234\u00a0567");
  fs.ThousandSeparator = 0;  // a locale without one: no grouping
  EXPECT_EQ(FormatNumber(u"#,##0", 1234567, fs), u"1234567");
}

TEST(NumberPattern, NotANumber) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN is unequal even to itself, so the rows compare the text.
  const Case cases[] = {
      {std::nan(""), u"#,##0", "NAN"},
      {inf, u"#,##0.###", "INF"},
      {-inf, u"#,##0", "-INF"},
  };
  Check(FormatSettings{}, std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace patterns
