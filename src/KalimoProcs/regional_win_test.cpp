#include "KalimoProcs/regional_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "KalimoProcs/date_pattern.h"

namespace patterns {
namespace {

bool Contains(const text::Text& s, text::TextView part) { return s.find(part) != text::Text::npos; }

// The pictures of real locales hold literal letters, quotes and separators;
// each must turn into a pattern that formats without error and still shows
// the year, the minutes and the seconds it names.
TEST(RegionalWin, LocalePicturesBecomeWorkingPatterns) {
  const wchar_t* const locales[] = {LOCALE_NAME_USER_DEFAULT, L"en-US", L"en-GB", L"de-DE", L"fr-FR", L"es-ES",
                                    L"pt-BR", L"hu-HU", L"fi-FI", L"ru-RU", L"ja-JP", L"ko-KR", L"zh-CN", L"ar-SA",
                                    L"bg-BG", L"lt-LT"};
  daystamp::DayStamp sample = 0;
  ASSERT_TRUE(calendar::Compose({2024, 1, 31, 13, 45, 7, 42}, sample));
  for (const wchar_t* locale : locales) {
    SCOPED_TRACE(locale ? text::ToUtf8(text::Text(locale, locale + wcslen(locale))) : "user default");
    const FormatSettings fs = ReadRegionalFormatSettings(locale);
    EXPECT_NE(fs.DateSeparator, 0);
    EXPECT_NE(fs.TimeSeparator, 0);
    EXPECT_NE(fs.DecimalSeparator, 0);
    for (const auto& n : fs.LongMonthNames) EXPECT_FALSE(n.empty());
    for (const auto& n : fs.LongDayNames) EXPECT_FALSE(n.empty());

    struct Case {
      const char16_t* pattern;
      const char16_t* mustShow;
    } cases[] = {{u"ddddd", u"31"}, {u"dddddd", u"2024"}, {u"t", u"45"}, {u"tt", u"07"}, {u"c", u"07"}, {u"f", u"45"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(text::ToUtf8(c.pattern));
      DateFormatResult r = FormatDateTime(c.pattern, sample, fs);
      ASSERT_TRUE(r.ok);
      EXPECT_TRUE(Contains(r.text, c.mustShow)) << text::ToUtf8(r.text);
    }
  }
}

}  // namespace
}  // namespace patterns
