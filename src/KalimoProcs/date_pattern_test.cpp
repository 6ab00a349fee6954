/*
 * Formats fixed stamps by pattern and compares the whole text, as UTF-8, with the expected one.
 * Most tests fill a table and hand it to Check, which sends its rows through Format; patterns that
 * must be refused go through Fails. The fixture's fs is new for each test, so a change to it holds
 * for the later lines of that test and ends there. The picture test at the end checks two steps in
 * a row: picture to pattern, then pattern to text.
 */
#include "KalimoProcs/date_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace patterns {
namespace {

using text::Text;

std::string U8(const Text& s) { return text::ToUtf8(s); }

daystamp::DayStamp Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  daystamp::DayStamp out = 0;
  EXPECT_TRUE(calendar::Compose({y, mo, d, h, mi, s, ms}, out));
  return out;
}

// 31 January 2024 (a Wednesday), 13:45:07.042.
const daystamp::DayStamp kSample = Stamp(2024, 1, 31, 13, 45, 7, 42);

struct Case {
  const char16_t* pattern;
  daystamp::DayStamp when;
  const char* expected;
};

// Tests inject their settings: the built-in English ones, never the machine's.
class DatePattern : public ::testing::Test {
 protected:
  FormatSettings fs;

  // Records a failure but still returns, so one bad row does not keep a table from checking the
  // rest.
  std::string Format(const char16_t* pattern, daystamp::DayStamp when) {
    DateFormatResult r = FormatDateTime(pattern, when, fs);
    EXPECT_TRUE(r.ok) << U8(pattern);
    EXPECT_TRUE(r.error.empty());
    return U8(r.text);
  }

  void Check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
      SCOPED_TRACE(U8(c->pattern));
      EXPECT_EQ(Format(c->pattern, c->when), c->expected);
    }
  }

  // True only for a refusal. It also requires that no text is left behind, so a pattern that fails
  // halfway must not hand out what it had already written.
  bool Fails(const char16_t* pattern, daystamp::DayStamp when = kSample) {
    DateFormatResult r = FormatDateTime(pattern, when, fs);
    if (r.ok) return false;
    EXPECT_EQ(r.error, kIllegalFormatChar);
    EXPECT_TRUE(r.text.empty());
    return true;
  }
};

TEST_F(DatePattern, PatternsThePluginUses) {
  const Case cases[] = {
      {u"yyyy.mm", kSample, "2024.01"},
      {u"yyyy.mm.dd", kSample, "2024.01.31"},
      {u"hh:nn", kSample, "13:45"},
      {u"yyyy.mm.dd hh:nn:ss", kSample, "2024.01.31 13:45:07"},
      {u"yyyy-mm-dd hh:nn:ss.zzz", kSample, "2024-01-31 13:45:07.042"},
  };
  Check(std::begin(cases), std::end(cases));
}

// The sort key's date written straight out agrees with the pattern it
// stands for, at the edges of the calendar and of rounding, and with the
// regional time separator.
TEST_F(DatePattern, SortableDateTimeIsItsPattern) {
  // The year 999 needs its leading zero, -1.25 lies before day zero, and 2958465.99999 is within
  // the last second of the year 9999; the values after it fall outside the calendar.
  const daystamp::DayStamp stamps[] = {
      kSample,
      Stamp(1980, 1, 1),
      Stamp(2107, 12, 31, 23, 59, 59, 999),
      Stamp(2024, 2, 29, 23, 59, 59, 999) + 0.4 / 86400000.0,  // rounds to the next day
      Stamp(999, 3, 4, 5, 6, 7),
      0,
      -1.25,
      2958465.99999,
      1e9,
      -1e9,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
  };
  for (char16_t separator : {u':', u'.'}) {
    fs.TimeSeparator = separator;
    for (daystamp::DayStamp when : stamps) {
      SCOPED_TRACE(when);
      // Both sides are computed, so this proves agreement only; the texts for stamps outside the
      // calendar are fixed in StampsWithoutADateStillFormat.
      EXPECT_EQ(U8(FormatSortableDateTime(when, fs)), Format(u"yyyy.mm.dd hh:nn:ss", when));
    }
  }
}

TEST_F(DatePattern, EdgeCasesOfUserPatterns) {
  const auto at1305 = Stamp(2024, 1, 31, 13, 5);
  const auto at0030 = Stamp(2024, 1, 31, 0, 30);
  const Case cases[] = {
      {u"dd.mm.yyyy", kSample, "31.01.2024"},
      {u"d.m.yy", kSample, "31.1.24"},
      {u"hh:nn am/pm", at1305, "01:05 pm"},
      {u"h:nn AMPM", at0030, "12:30 AM"},
      {u"mmmm yyyy", kSample, "January 2024"},
      {u"hh:nn x", at1305, "13:05 X"},
      {u"hh:nn 'x'", at1305, "13:05 x"},
  };
  Check(std::begin(cases), std::end(cases));
  EXPECT_TRUE(Fails(u"a.m."));
}

TEST_F(DatePattern, Tokens) {
  const auto early = Stamp(5, 3, 4, 6, 7, 8, 9);  // 0005-03-04 06:07:08.009, a Friday
  // A run of one letter is one token, and a run longer than the longest form acts as that form:
  // yyyyy gives 2024 like yyyy. A doubled quote is no escape here: 'it''s' is two quoted pieces
  // side by side and gives its.
  const Case cases[] = {
      {u"y|yy|yyy|yyyy|yyyyy", kSample, "24|24|2024|2024|2024"},
      {u"y|yyyy", early, "05|0005"},
      {u"m|mm|mmm|mmmm|mmmmmm", early, "3|03|Mar|March|March"},
      {u"d|dd|ddd|dddd", early, "4|04|Fri|Friday"},
      {u"ddd dddd", kSample, "Wed Wednesday"},
      {u"h|hh|hhh|n|nn|s|ss|z|zz|zzzz", early, "6|06|06|7|07|8|08|9|009|009"},
      {u"z", kSample, "42"},
      {u"YyYy.Mm.dD Hh:Nn:sS", kSample, "2024.01.31 13:45:07"},
      {u"[h]:nn", kSample, "[13]:45"},
      {u"bijk-lopq-ruvw-x 9", kSample, "BIJK-LOPQ-RUVW-X 9"},
      {u"\u00e9\u00df\u4e2d", kSample, "\u00e9\u00df\u4e2d"},  // only a-z change case
      {u"e|EE|eEg|ggg", kSample, "e|E|eg|g"},                  // no era calendar: first letter as written
      {u"'yyyy' \"mm\" 'it''s'", kSample, "yyyy mm its"},
      {u"'a\"b' \"c'd\"", kSample, "a\"b c'd"},
      {u"yyyy 'unclosed hh", kSample, "2024 unclosed hh"},
      {u"\"", kSample, ""},
      {u"   ", kSample, "   "},
      {u"yyyy/mm/dd", kSample, "2024/01/31"},
  };
  Check(std::begin(cases), std::end(cases));
}

// m or mm is minutes if the last token that counts was an hour, and the month otherwise. In the
// sample, 45 is minutes and 01 the month.
TEST_F(DatePattern, MinutesRule) {
  const Case cases[] = {
      {u"hh:mm", kSample, "13:45"},
      {u"h:m", kSample, "13:45"},
      {u"hh mm", kSample, "13 01"},        // a run of blanks is a token: month
      {u"hh'h'mm", kSample, "13h45"},      // quoted text leaves the hour as last token
      {u"hh/mm", kSample, "13/45"},        // so do separators
      {u"hhxmm", kSample, "13X45"},        // and copied characters
      {u"hhampmmm", kSample, "01PM45"},    // and 12-hour tokens
      {u"hh:mm:mm", kSample, "13:45:01"},  // the minutes token itself resets it
      {u"hh:dd:mm", kSample, "13:31:01"},
      {u"mm:hh", kSample, "01:13"},
      {u"hh:mmm", kSample, "13:Jan"},      // only m and mm turn into minutes
      {u"nn", kSample, "45"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(DatePattern, MinutesInsideExpandedTimeFormats) {
  // These formats hold no hour, so a 45 shows that a time format starts out reading mm as minutes,
  // while a date format reads the same letters as the month.
  fs.ShortTimeFormat = u"mm";
  fs.LongTimeFormat = u"[mm]";
  fs.ShortDateFormat = u"mm";
  EXPECT_EQ(Format(u"t", kSample), "45");
  EXPECT_EQ(Format(u"tt", kSample), "[45]");
  EXPECT_EQ(Format(u"ddddd", kSample), "01");
  // c joins the short date and the long time with a blank, and each part reads mm by its own kind.
  EXPECT_EQ(Format(u"c", kSample), "01 [45]");
  // The expansion is a token of its own: m after it is the month again.
  EXPECT_EQ(Format(u"hh t mm", kSample), "13 45 01");
  EXPECT_EQ(Format(u"hht:mm", kSample), "1345:01");
}

TEST_F(DatePattern, TwelveHourClock) {
  // The hour is taken modulo 12 with 0 shown as 12, so 0 and 12 both give 12 and 23 gives 11.
  // AM/pm and A/P copy the matching half as the pattern writes it; ampm takes its text from the
  // settings.
  const Case cases[] = {
      {u"hh:nn am/pm", Stamp(2024, 1, 31, 13, 5), "01:05 pm"},
      {u"hh:nn AM/pm", Stamp(2024, 1, 31, 13, 5), "01:05 pm"},
      {u"hh:nn AM/pm", Stamp(2024, 1, 31, 9, 5), "09:05 AM"},
      {u"h a/p", Stamp(2024, 1, 31, 0, 0), "12 a"},
      {u"h A/P", Stamp(2024, 1, 31, 12, 0), "12 P"},
      {u"h ampm", Stamp(2024, 1, 31, 11, 59, 59, 999), "11 AM"},
      {u"h ampm", Stamp(2024, 1, 31, 12, 0), "12 PM"},
      {u"h ampm", Stamp(2024, 1, 31, 23, 0), "11 PM"},
      {u"AMPM h", Stamp(2024, 1, 31, 23, 0), "PM 11"},  // the token may come after the hour or before
      {u"h 'ampm'", Stamp(2024, 1, 31, 23, 0), "23 ampm"},  // quoted: not a 12-hour token
      {u"hh \"a/p\"", Stamp(2024, 1, 31, 0, 0), "00 a/p"},
      {u"hh", Stamp(2024, 1, 31, 0, 0), "00"},
  };
  Check(std::begin(cases), std::end(cases));
  fs.TimeAMString = u"vorm.";
  fs.TimePMString = u"nachm.";
  EXPECT_EQ(Format(u"h:nn ampm", Stamp(2024, 1, 31, 0, 30)), "12:30 vorm.");
  EXPECT_EQ(Format(u"h:nn ampm", kSample), "1:45 nachm.");
}

TEST_F(DatePattern, StrayAFails) {
  for (const char16_t* p : {u"a.m.", u"hh:nn a", u"A", u"ab", u"am", u"a/", u"am/p", u"amp", u"yyyy a"}) {
    SCOPED_TRACE(U8(p));
    EXPECT_TRUE(Fails(p));
  }
  // Inside quotes an a is text; a failing expanded format fails the whole pattern.
  EXPECT_EQ(Format(u"'a' \"am\"", kSample), "a am");
  // tt and f both expand this format. The year written before tt must go as well, since Fails
  // wants an empty text.
  fs.LongTimeFormat = u"h a";
  EXPECT_TRUE(Fails(u"yyyy tt"));
  EXPECT_TRUE(Fails(u"f"));
}

TEST_F(DatePattern, ExpandedFormats) {
  const auto midnight = Stamp(2024, 1, 31);
  // c drops the time when hour, minute and second are all zero, while f writes it even then.
  // Exactly five d's are the short date, six or more the long one.
  const Case cases[] = {
      {u"ddddd", kSample, "1/31/2024"},
      {u"dddddd", kSample, "Wednesday, January 31, 2024"},
      {u"ddddddddd", kSample, "Wednesday, January 31, 2024"},
      {u"t", kSample, "1:45 PM"},
      {u"tt", kSample, "1:45:07 PM"},
      {u"c", kSample, "1/31/2024 1:45:07 PM"},
      {u"CC", kSample, "1/31/2024 1:45:07 PM"},
      {u"c", midnight, "1/31/2024"},
      {u"c", Stamp(2024, 1, 31, 0, 0, 0, 500), "1/31/2024"},  // milliseconds do not count
      {u"f", midnight, "1/31/2024 12:00:00 AM"},
      {u"", kSample, "1/31/2024 1:45:07 PM"},  // empty pattern: as c
      {u"", midnight, "1/31/2024"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(DatePattern, ExpansionIsOneLevelDeep) {
  // Inside an expansion the expanding tokens write nothing, leaving just the bars between them.
  // Otherwise ddddd, which names this very format, would expand itself without end.
  fs.ShortDateFormat = u"[ddddd|dddddd|t|tt|c|f]yyyy";
  fs.LongTimeFormat = u"";
  EXPECT_EQ(Format(u"ddddd", kSample), "[|||||]2024");
  EXPECT_EQ(Format(u"tt", kSample), "");  // an empty nested format is not "c"
  // f puts its blank between date and time even when the time comes out empty.
  EXPECT_EQ(Format(u"f", kSample), "[|||||]2024 ");
}

TEST_F(DatePattern, RegionalSettings) {
  fs.DateSeparator = u'-';
  fs.TimeSeparator = u'.';
  fs.LongMonthNames[0] = u"Januar";
  fs.ShortMonthNames[0] = u"Jan.";
  fs.ShortDayNames[3] = u"Mi";
  fs.LongDayNames[3] = u"Mittwoch";
  fs.ShortDateFormat = u"dd/mm/yyyy";
  fs.LongTimeFormat = u"hh:mm:ss";
  // Unquoted / and : are written as the regional separators, while quoted ones stay: 'hh:nn' keeps
  // its colon.
  const Case cases[] = {
      {u"hh:nn", kSample, "13.45"},
      {u"dd/mm/yyyy hh:nn", kSample, "31-01-2024 13.45"},
      {u"ddd dddd, d. mmmm yyyy (mmm)", kSample, "Mi Mittwoch, 31. Januar 2024 (Jan.)"},
      {u"c", kSample, "31-01-2024 13.45.07"},
      {u"'hh:nn'", kSample, "hh:nn"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(DatePattern, ResultIsCappedAtPieceBoundaries) {
  // The cap is 255 code units, and a piece goes in whole or not at all. In the first row 250 X
  // leave room for 5: abcdefg needs 7 and is skipped, 2024 makes 254, zz and 31 would each make
  // 256 and are skipped, and the month 1 fills the last place.
  struct LongCase {
    Text pattern;
    std::string expected;
  } cases[] = {
      // "abcdefg" would pass 255 and is left out; later pieces that fit go in.
      {Text(250, u'x') + u"'abcdefg'yyyy'zz'dm", std::string(250, 'X') + "20241"},
      {Text(300, u'x'), std::string(255, 'X')},
      // An expanded format is appended piece by piece.
      {Text(253, u'x') + u"ddddd", std::string(253, 'X') + "1/"},
      // A surrogate pair is never split.
      {Text(254, u'x') + u"\U0001F600q", std::string(254, 'X') + "Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Format(c.pattern.c_str(), kSample), c.expected);
  }
}

TEST_F(DatePattern, LongAndExpandingPatternsStayCapped) {
  Text alternating;
  for (int i = 0; i < 5000; ++i) alternating += u"ct";
  std::string one = "1/31/2024 1:45:07 PM1:45 PM";
  std::string expected;
  // One round is 20 characters for c and 7 for t, so nine rounds make 243 and leave 12, which the
  // date, a blank and 1: fill exactly.
  for (int i = 0; i < 9; ++i) expected += one;  // 243 characters, then what of "c" still fits
  expected += "1/31/2024 1:";
  EXPECT_EQ(Format(alternating.c_str(), kSample), expected);

  fs.LongTimeFormat = Text(10000, u'q');
  // All the y's are one token, giving 2024; the first f adds the date and a blank for 14 in all,
  // and 241 Q reach the cap before a hyphen can be written.
  Text manyExpansions = Text(10000, u'y');
  for (int i = 0; i < 5000; ++i) manyExpansions += u"f-";
  EXPECT_EQ(Format(manyExpansions.c_str(), kSample), "20241/31/2024 " + std::string(241, 'Q'));

  Text mixed;
  // Each round gives four characters, q13 and a blank: 63 rounds make 252, and the q and 13 of the
  // next end at exactly 255.
  for (int i = 0; i < 2000; ++i) mixed += u"'q'hh ";
  EXPECT_EQ(Format(mixed.c_str(), kSample).size(), 255u);
}

TEST_F(DatePattern, StampsWithoutADateStillFormat) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN counts as stamp 0, which is 1899-12-30; other stamps outside the calendar become its
  // nearest end. 2958466.0 is the first one too far, the midnight after 9999-12-31.
  const Case cases[] = {
      {u"yyyy.mm.dd hh:nn:ss.zzz", std::nan(""), "1899.12.30 00:00:00.000"},
      {u"yyyy.mm.dd hh:nn:ss.zzz", inf, "9999.12.31 23:59:59.999"},
      {u"yyyy.mm.dd hh:nn:ss.zzz", 1e300, "9999.12.31 23:59:59.999"},
      {u"yyyy.mm.dd hh:nn:ss.zzz", 2958466.0, "9999.12.31 23:59:59.999"},
      {u"yyyy.mm.dd hh:nn:ss.zzz dddd", -inf, "0001.01.01 00:00:00.000 Monday"},
      {u"yyyy.mm.dd hh:nn:ss.zzz", -1e9, "0001.01.01 00:00:00.000"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(DatePattern, CivilTimeOutOfRangeIsClamped) {
  // Month 13 becomes 12 and day 40 becomes 31. The weekday comes from the last field and is not
  // worked out: 31 December of the year 1 was a Monday, but 0 gives Sun.
  calendar::CivilTime wild{-5, 13, 40, 25, 61, 99, 5000, 0};
  DateFormatResult r = FormatCivilTime(u"yyyy mmm dd hh:nn:ss.zzz ddd", wild, fs);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(U8(r.text), "0001 Dec 31 23:59:59.999 Sun");
}

TEST(LocalePicture, ConvertsWindowsPictures) {
  FormatSettings fs;
  // Slashes and colons come out quoted, or the formatter would swap in the regional separators.
  // U+E012 before an hour forces the 12-hour clock and U+E024 the 24-hour one, without showing in
  // the text. In hH the empty quotes keep h and h from merging into one hh token: 1, then 13.
  // ddddd is cut to dddd because five d's would mean the short date.
  struct PictureCase {
    const char16_t* picture;
    const char* pattern;
    const char* formatted;  // kSample
  } cases[] = {
      {u"M/d/yyyy", "m\"/\"d\"/\"yyyy", "1/31/2024"},
      {u"dd.MM.yyyy", "dd.mm.yyyy", "31.01.2024"},
      {u"h:mm:ss tt", "h\":\"nn\":\"ss AMPM", "1:45:07 PM"},
      {u"HH:mm", "hh\":\"nn", "13:45"},
      {u"dddd, MMMM d, yyyy", "dddd, mmmm d, yyyy", "Wednesday, January 31, 2024"},
      {u"dddd, d' de 'MMMM' de 'yyyy", "dddd, d \"de\" mmmm \"de\" yyyy", "Wednesday, 31 de January de 2024"},
      {u"yyyy'\u5e74'M'\u6708'd'\u65e5'", "yyyy\u5e74m\u6708d\u65e5", "2024\u5e741\u670831\u65e5"},
      {u"HH'h'mm", "hh\"h\"nn", "13h45"},
      {u"h 'o''clock' t", "h \"o'clock\" AMPM", "1 o'clock PM"},
      {u"ddddd yy g", "dddd yy ", "Wednesday 24 "},
      {u"dd\"MM", "dd'\"'mm", "31\"01"},
      {u"hH", "\uE012h''h", "113"},
      {u"hhmm", "\uE012hhnn", "0145"},  // 12-hour without an AM/PM field, as Windows shows it
      {u"HH:mm tt", "\uE024hh\":\"nn AMPM", "13:45 PM"},
      {u"HH:mm 'at' h", "hh\":\"nn \"at\" \uE012h", "13:45 at 1"},
      {u"'unclosed", "\"unclosed\"", "unclosed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.picture));
    Text pattern = LocalePictureToPattern(c.picture);
    EXPECT_EQ(U8(pattern), c.pattern);
    DateFormatResult r = FormatDateTime(pattern, kSample, fs);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(U8(r.text), c.formatted);
  }
}

}  // namespace
}  // namespace patterns
