/*
 * Checks size values and texts from the scaling of a byte count to the bytes left in a host
 * buffer. Tables of cases go through ScaleToUnit and the formatters, while HostBuffer surrounds
 * WriteSizeValue with a known fill to show what was and was not written. Wherever a separator can
 * appear in an expected text, the test passes its own FormatSettings, so the results do not depend
 * on the user's settings.
 */
#include "size/size_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace sizecol {
namespace {

// Swaps the two separators of the default settings, so a separator hard-coded in the formatter
// would fail the second text column.
patterns::FormatSettings CommaDecimals() {
  patterns::FormatSettings fs;
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  return fs;
}

TEST(SizeText, UnitsScaleAndFormat) {
  const patterns::FormatSettings dot;
  const patterns::FormatSettings comma = CommaDecimals();
  struct Case {
    double bytes;
    int unit;
    // What ScaleToUnit must return; for the readable unit this repeats the bytes, because only the
    // text is divided.
    double value;
    const char* text;       // "." decimals, "," thousands
    const char* textComma;  // "," decimals, "." thousands
  } cases[] = {
      {1536, kUnitBytes, 1536, "1,536", "1.536"},
      {1536, kUnitKilobytes, 1.5, "1.5", "1,5"},
      {1536, kUnitHumanReadable, 1536, "1.5 kB", "1,5 kB"},
      {512, kUnitHumanReadable, 512, "512 B", "512 B"},
      {1048576, kUnitHumanReadable, 1048576, "1 MB", "1 MB"},
      {123456789, kUnitHumanReadable, 123456789, "117.7 MB", "117,7 MB"},
      // Just under 1024 kB: no further division, and no decimals at four digits.
      {1048473, kUnitHumanReadable, 1048473, "1,024 kB", "1.024 kB"},
      {1000000, kUnitMegabytes, 1000000.0 / 1048576, "0.954", "0,954"},
      {0, kUnitHumanReadable, 0, "0 B", "0 B"},
      {0, kUnitMegabytes, 0, "0", "0"},
      {3 * 1073741824.0, kUnitGigabytes, 3, "3", "3"},
      {1234567890123.0, kUnitBytes, 1234567890123.0, "1,234,567,890,123", "1.234.567.890.123"},
      {10 * 1099511627776.0, kUnitHumanReadable, 10 * 1099511627776.0, "10 TB", "10 TB"},
      // The readable text stops at EB.
      {2048 * 1152921504606846976.0, kUnitHumanReadable, 2048 * 1152921504606846976.0, "2,048 EB", "2.048 EB"},
      // Indexes the host does not send: one 1024 step each, the decimal text.
      {1073741824.0 * 1073741824.0 * 1.5, 6, 1.5, "1.5", "1,5"},
      {1536, -1, 1536, "1,536", "1.536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " unit " << c.unit);
    const double value = ScaleToUnit(c.bytes, c.unit);
    EXPECT_DOUBLE_EQ(value, c.value);
    // The formatter gets the scaled value, not the byte count: 1536 in kilobytes arrives as 1.5,
    // but in the readable unit it arrives as 1536 and is divided there.
    EXPECT_EQ(text::ToUtf8(FormatSizeText(value, c.unit, dot)), c.text);
    EXPECT_EQ(text::ToUtf8(FormatSizeText(value, c.unit, comma)), c.textComma);
  }
}

// Sizes and units no host sends, but a double can hold: no endless loop and
// no whole part that overflows a 64-bit integer.
TEST(SizeText, ExtremeUnitsAndSizes) {
  // Each step takes ten powers of two away, so 1e300 underflows to exactly 0 after some two
  // hundred steps and the loop ends long before INT_MAX.
  EXPECT_EQ(ScaleToUnit(1e300, INT_MAX), 0.0);
  EXPECT_EQ(text::ToUtf8(FormatSizeText(0, INT_MAX)), "0");
  const std::string huge = text::ToUtf8(HumanReadableSize(1e300, patterns::FormatSettings{}));
  // Six steps divide by 2^60, leaving about 8.67e281. That has 282 whole digits, a multiple of
  // three, so the first group is a full "867".
  EXPECT_EQ(huge.substr(0, 4), "867,");
  EXPECT_EQ(huge.substr(huge.size() - 3), " EB");
  EXPECT_EQ(huge.find('.'), std::string::npos);
}

// Digits are counted before rounding: 99.996 has two whole digits and may keep two decimals, which
// round to 100.00 and show as "100". 1025 bytes are 1.00098 kB, and three decimals give "1.001".
TEST(SizeText, ReadableTextKeepsFourSignificantDigits) {
  struct Case {
    double bytes;
    const char* text;
  } cases[] = {
      {1023, "1,023 B"},    {1024, "1 kB"},        {1025, "1.001 kB"},
      {10 * 1024 + 512, "10.5 kB"}, {99.996 * 1024, "100 kB"}, {999.94 * 1024, "999.9 kB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(text::ToUtf8(HumanReadableSize(c.bytes, patterns::FormatSettings{})), c.text);
  }
}

// A host buffer with guard bytes after it.
struct HostBuffer {
  std::vector<unsigned char> bytes;
  int length;
  // The fill covers the requested length as well as the 16 guard bytes, so an untouched byte can
  // be recognised in either part.
  explicit HostBuffer(int len) : bytes(size_t(len) + 16, 0xAB), length(len) {}
  void* data() { return bytes.data(); }
  double Value() const {
    double v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
  bool GuardIntact() const {
    for (size_t i = size_t(length); i < bytes.size(); ++i)
      if (bytes[i] != 0xAB) return false;
    return true;
  }
  std::u16string Wide() const {
    std::u16string s;
    // A unit is read only if both its bytes lie within the length, so an odd last byte is ignored
    // and a missing NUL cannot lead the loop into the guard.
    for (size_t i = 8; i + 1 < size_t(length); i += 2) {
      char16_t c;
      std::memcpy(&c, bytes.data() + i, 2);
      if (!c) break;
      s += c;
    }
    return s;
  }
  // Reads up to a NUL without regard to length, so call it only when a terminator is expected.
  std::string Narrow() const {
    return std::string(reinterpret_cast<const char*>(bytes.data() + 8));
  }
};

TEST(SizeText, ValueAndTextFitTheBuffer) {
  // The text gets length minus 8 bytes, NUL included. With 14 bytes, UTF-16 has three units and
  // holds "1," and its NUL; 8-bit text reaches the same cut at 11. One spare byte fits an 8-bit
  // NUL but no UTF-16 unit.
  struct Case {
    int length;
    bool wide;
    const char* text;      // expected after byte 8
    bool textTerminated;   // a NUL follows at byte 8 + text length
  } cases[] = {
      {8, true, "", false},          {9, true, "", false},   {10, true, "", true},
      {12, true, "1", true},         {14, true, "1,", true}, {100, true, "1,536", true},
      {8, false, "", false},         {9, false, "", true},   {10, false, "1", true},
      {11, false, "1,", true},       {100, false, "1,536", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.wide ? " UTF-16" : " 8-bit"));
    HostBuffer buf(c.length);
    ASSERT_TRUE(WriteSizeValue(1536, kUnitBytes, buf.data(), c.length, c.wide, patterns::FormatSettings{}));
    EXPECT_EQ(buf.Value(), 1536);
    EXPECT_TRUE(buf.GuardIntact());
    if (!c.textTerminated) {
      if (c.length > 8) {
        EXPECT_EQ(buf.bytes[8], 0xAB) << "no room for a whole character";
      }
      continue;
    }
    if (c.wide)
      EXPECT_EQ(text::ToUtf8(buf.Wide()), c.text);
    else
      EXPECT_EQ(buf.Narrow(), c.text);
  }
}

TEST(SizeText, ABufferShorterThanTheValueGetsNothing) {
  for (int length : {-1, 0, 1, 7}) {
    SCOPED_TRACE(length);
    // A vector cannot have a negative size, so -1 gets an empty buffer plus guard, while the call
    // below still receives -1.
    HostBuffer buf(length > 0 ? length : 0);
    EXPECT_FALSE(WriteSizeValue(1536, kUnitBytes, buf.data(), length, true));
    for (unsigned char b : buf.bytes) EXPECT_EQ(b, 0xAB);
  }
  // The length is ample here, so the null pointer alone must cause the refusal.
  EXPECT_FALSE(WriteSizeValue(1536, kUnitBytes, nullptr, 100, false));
}

TEST(SizeText, EightBitTextTakesTheCodePage) {
  patterns::FormatSettings fs;
  fs.ThousandSeparator = u'\u00A0';  // no-break space, in the code page
  HostBuffer buf(64);
  ASSERT_TRUE(WriteSizeValue(1536, kUnitBytes, buf.data(), 64, false, fs));
  // The literal is split because a hex escape takes every hex digit that follows, and "536" would
  // be read as part of it.
  EXPECT_EQ(buf.Narrow(), "1\xA0" "536");
  HostBuffer wide(64);
  ASSERT_TRUE(WriteSizeValue(1536, kUnitBytes, wide.data(), 64, true, fs));
  EXPECT_EQ(wide.Wide(), u"1\u00A0" u"536");
}

}  // namespace
}  // namespace sizecol
