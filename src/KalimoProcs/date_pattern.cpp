#include "KalimoProcs/date_pattern.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace patterns {
namespace {

using text::Text;
using text::TextView;

enum class Kind : uint8_t {
  Year,
  MonthOrMinute,
  Day,
  Hour,
  Minute,
  Second,
  Millisecond,
  TimeFormat,
  DateTimeC,
  DateTimeF,
  Era,
  AmPmRegional,  // ampm
  AmPmWritten2,  // am/pm
  AmPmWritten1,  // a/p
  ClockMark12,   // the next hour token counts 1..12 (no output)
  ClockMark24,   // the next hour token counts 0..23 (no output)
  DateSeparator,
  TimeSeparator,
  Quoted,
  Blanks,
  Literal,
};

// `start`/`length` cover the run of letters, or the text between quotes.
struct Token {
  Kind kind;
  size_t start;
  size_t length;
};

bool IsTwelveHourToken(Kind k) {
  return k == Kind::AmPmRegional || k == Kind::AmPmWritten2 || k == Kind::AmPmWritten1;
}

// The kinds that count as "the last token" for the minutes rule; quoted text,
// separators, 12-hour tokens and copied characters leave it as it was.
bool SetsLastToken(Kind k) {
  switch (k) {
    case Kind::Year: case Kind::MonthOrMinute: case Kind::Day: case Kind::Hour:
    case Kind::Minute: case Kind::Second: case Kind::Millisecond: case Kind::TimeFormat:
    case Kind::DateTimeC: case Kind::DateTimeF: case Kind::Era: case Kind::Blanks:
      return true;
    default:
      return false;
  }
}

bool LetterKind(char16_t lower, Kind& kind) {
  switch (lower) {
    case u'y': kind = Kind::Year; return true;
    case u'm': kind = Kind::MonthOrMinute; return true;
    case u'd': kind = Kind::Day; return true;
    case u'h': kind = Kind::Hour; return true;
    case u'n': kind = Kind::Minute; return true;
    case u's': kind = Kind::Second; return true;
    case u'z': kind = Kind::Millisecond; return true;
    case u't': kind = Kind::TimeFormat; return true;
    case u'c': kind = Kind::DateTimeC; return true;
    case u'f': kind = Kind::DateTimeF; return true;
    case u'e': case u'g': kind = Kind::Era; return true;
    default: return false;
  }
}

bool StartsWithNoCase(TextView s, size_t at, TextView word) {
  return s.size() - at >= word.size() && text::EqualsAsciiNoCase(s.substr(at, word.size()), word);
}


// Reads the token at p[i] and moves i past it; false on a stray "a".
bool NextToken(TextView p, size_t& i, Token& tok) {
  const char16_t c = p[i];
  const char16_t lower = text::AsciiLower(c);
  Kind kind;
  if (c == u'\'' || c == u'"') {
    size_t close = p.find(c, i + 1);
    size_t end = close == TextView::npos ? p.size() : close;  // unclosed: runs to the end
    tok = {Kind::Quoted, i + 1, end - (i + 1)};
    i = close == TextView::npos ? p.size() : close + 1;
  } else if (c == u' ') {
    size_t j = i;
    while (j < p.size() && p[j] == u' ') ++j;
    tok = {Kind::Blanks, i, j - i};
    i = j;
  } else if (lower == u'a') {
    if (StartsWithNoCase(p, i, u"am/pm"))
      tok = {Kind::AmPmWritten2, i, 5};
    else if (StartsWithNoCase(p, i, u"a/p"))
      tok = {Kind::AmPmWritten1, i, 3};
    else if (StartsWithNoCase(p, i, u"ampm"))
      tok = {Kind::AmPmRegional, i, 4};
    else
      return false;
    i += tok.length;
  } else if (LetterKind(lower, kind)) {
    size_t j = i;
    while (j < p.size() && text::AsciiLower(p[j]) == lower) ++j;
    tok = {kind, i, j - i};
    i = j;
  } else if (c == kTwelveHourClockMark || c == kTwentyFourHourClockMark) {
    tok = {c == kTwelveHourClockMark ? Kind::ClockMark12 : Kind::ClockMark24, i, 1};
    ++i;
  } else if (c == u'/' || c == u':') {
    tok = {c == u'/' ? Kind::DateSeparator : Kind::TimeSeparator, i, 1};
    ++i;
  } else {
    // A surrogate pair stays one piece so that the length cap never splits it.
    size_t len = (text::IsHighSurrogate(c) && i + 1 < p.size() && text::IsLowSurrogate(p[i + 1])) ? 2 : 1;
    tok = {Kind::Literal, i, len};
    i += len;
  }
  return true;
}

// The regional formats a token may expand.
enum FormatId { kShortDate, kLongDate, kShortTime, kLongTime, kFormatCount };

TextView RegionalFormat(const FormatSettings& fs, FormatId id) {
  switch (id) {
    case kShortDate: return fs.ShortDateFormat;
    case kLongDate: return fs.LongDateFormat;
    case kShortTime: return fs.ShortTimeFormat;
    default: return fs.LongTimeFormat;
  }
}

// Decimal digits of a small non-negative number, at least `width` of them.
struct Digits {
  char16_t buf[12];
  size_t len = 0;
  Digits(int value, int width) {
    char16_t rev[12];
    size_t n = 0;
    unsigned v = value < 0 ? 0u : unsigned(value);
    do {
      rev[n++] = char16_t(u'0' + v % 10);
      v /= 10;
    } while (v != 0 && n < 10);
    while (n < size_t(width) && n < 10) rev[n++] = u'0';
    for (size_t k = 0; k < n; ++k) buf[k] = rev[n - 1 - k];
    len = n;
  }
  TextView view() const { return TextView(buf, len); }
};

// Pieces of one expanded format, kept back to back; worked out once per call
// because a pattern may name the same format thousands of times.
struct PieceList {
  bool ready = false;
  bool failed = false;
  Text chars;
  std::vector<size_t> ends;
  size_t shortest = SIZE_MAX;

  void Add(TextView piece) {
    if (piece.empty()) return;
    chars.append(piece);
    ends.push_back(chars.size());
    if (piece.size() < shortest) shortest = piece.size();
  }
  // One level deep: inside an expanded format, expanding tokens produce nothing.
  static constexpr bool kExpands = false;
  bool Expand(FormatId) { return true; }
};

template <class Out>
bool Render(TextView pattern, bool timeFormat, const calendar::CivilTime& t, const FormatSettings& fs,
            Out& out);

// The top-level result under the length cap.
struct CappedOutput {
  const calendar::CivilTime& t;
  const FormatSettings& fs;
  Text text;
  std::array<PieceList, kFormatCount> expansions;

  static constexpr bool kExpands = true;
  void Add(TextView piece) {
    if (!piece.empty() && text.size() + piece.size() <= kMaxFormattedLength) text.append(piece);
  }

  bool Expand(FormatId id) {
    PieceList& list = expansions[id];
    if (!list.ready) {
      list.ready = true;
      bool isTime = id == kShortTime || id == kLongTime;
      list.failed = !Render(RegionalFormat(fs, id), isTime, t, fs, list);
    }
    if (list.failed) return false;
    // Nothing of it fits any more: skip without walking its pieces, which
    // keeps long runs of expanding tokens linear.
    if (kMaxFormattedLength - text.size() < list.shortest) return true;
    TextView all = list.chars;
    size_t from = 0;
    for (size_t end : list.ends) {
      if (kMaxFormattedLength - text.size() < list.shortest) break;
      Add(all.substr(from, end - from));
      from = end;
    }
    return true;
  }
};

// Formats `pattern` into `out` piece by piece; false on a stray "a".
// `timeFormat`: the pattern is an expanded time format, where m is minutes.
template <class Out>
bool Render(TextView pattern, bool timeFormat, const calendar::CivilTime& t, const FormatSettings& fs,
            Out& out) {
  // A 12-hour token anywhere makes every hour 1..12, so look ahead first;
  // the same pass finds a stray "a".
  bool twelveHour = false;
  Token tok;
  for (size_t i = 0; i < pattern.size();) {
    if (!NextToken(pattern, i, tok)) return false;
    twelveHour = twelveHour || IsTwelveHourToken(tok.kind);
  }
  const bool beforeNoon = t.hour < 12;

  Kind last = Kind::Literal;  // no token yet
  Kind clockMark = Kind::Literal;  // a clock mark waiting for its hour token
  for (size_t i = 0; i < pattern.size();) {
    NextToken(pattern, i, tok);
    const size_t count = tok.length;
    switch (tok.kind) {
      case Kind::Year:
        if (count <= 2)
          out.Add(Digits(t.year % 100, 2).view());
        else
          out.Add(Digits(t.year, 4).view());
        break;
      case Kind::MonthOrMinute:
        if (count <= 2) {
          bool minutes = timeFormat || last == Kind::Hour;
          out.Add(Digits(minutes ? t.minute : t.month, int(count)).view());
        } else if (count == 3) {
          out.Add(fs.ShortMonthNames[size_t(t.month - 1)]);
        } else {
          out.Add(fs.LongMonthNames[size_t(t.month - 1)]);
        }
        break;
      case Kind::Day:
        if (count <= 2)
          out.Add(Digits(t.day, int(count)).view());
        else if (count == 3)
          out.Add(fs.ShortDayNames[size_t(t.dayOfWeek - 1)]);
        else if (count == 4)
          out.Add(fs.LongDayNames[size_t(t.dayOfWeek - 1)]);
        else if (!out.Expand(count == 5 ? kShortDate : kLongDate))
          return false;
        break;
      case Kind::Hour: {
        int hour = t.hour;
        const bool twelve = clockMark == Kind::ClockMark12 || (twelveHour && clockMark != Kind::ClockMark24);
        clockMark = Kind::Literal;
        if (twelve) {
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out.Add(Digits(hour, count >= 2 ? 2 : 1).view());
        break;
      }
      case Kind::Minute:
        out.Add(Digits(t.minute, count >= 2 ? 2 : 1).view());
        break;
      case Kind::Second:
        out.Add(Digits(t.second, count >= 2 ? 2 : 1).view());
        break;
      case Kind::Millisecond:
        out.Add(Digits(t.millisecond, count >= 2 ? 3 : 1).view());
        break;
      case Kind::TimeFormat:
        if (!out.Expand(count == 1 ? kShortTime : kLongTime)) return false;
        break;
      case Kind::DateTimeC:
        if (!Out::kExpands) break;
        if (!out.Expand(kShortDate)) return false;
        if (t.hour != 0 || t.minute != 0 || t.second != 0) {
          out.Add(u" ");
          if (!out.Expand(kLongTime)) return false;
        }
        break;
      case Kind::DateTimeF:
        if (!Out::kExpands) break;
        if (!out.Expand(kShortDate)) return false;
        out.Add(u" ");
        if (!out.Expand(kLongTime)) return false;
        break;
      case Kind::Era:
        // No era calendars here: the letter as written, its repeats dropped.
        out.Add(pattern.substr(tok.start, 1));
        break;
      case Kind::ClockMark12:
      case Kind::ClockMark24:
        clockMark = tok.kind;
        break;
      case Kind::AmPmRegional:
        out.Add(beforeNoon ? fs.TimeAMString : fs.TimePMString);
        break;
      case Kind::AmPmWritten2:
        out.Add(pattern.substr(beforeNoon ? tok.start : tok.start + 3, 2));
        break;
      case Kind::AmPmWritten1:
        out.Add(pattern.substr(beforeNoon ? tok.start : tok.start + 2, 1));
        break;
      case Kind::DateSeparator:
        out.Add(TextView(&fs.DateSeparator, 1));
        break;
      case Kind::TimeSeparator:
        out.Add(TextView(&fs.TimeSeparator, 1));
        break;
      case Kind::Quoted:
      case Kind::Blanks:
        out.Add(pattern.substr(tok.start, count));
        break;
      case Kind::Literal: {
        char16_t upper = text::AsciiUpper(pattern[tok.start]);
        out.Add(count == 1 ? TextView(&upper, 1) : pattern.substr(tok.start, count));
        break;
      }
    }
    if (SetsLastToken(tok.kind)) last = tok.kind;
  }
  return true;
}

// The civil time of a stamp; out-of-range stamps are pinned as the header says.
calendar::CivilTime SplitForFormatting(daystamp::DayStamp when) {
  calendar::CivilTime t;
  if (calendar::Split(when, t)) return t;
  if (std::isnan(when)) {
    calendar::Split(0.0, t);
  } else if (when > 0) {
    calendar::Split(2958465.0, t);  // 9999-12-31
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    t.millisecond = 999;
  } else {
    calendar::Split(-693593.0, t);  // 0001-01-01
  }
  return t;
}

// Keeps names and numbers in range whatever the caller filled in.
calendar::CivilTime Sanitized(calendar::CivilTime t) {
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  t.year = clamp(t.year, 1, 9999);
  t.month = clamp(t.month, 1, 12);
  t.day = clamp(t.day, 1, 31);
  t.hour = clamp(t.hour, 0, 23);
  t.minute = clamp(t.minute, 0, 59);
  t.second = clamp(t.second, 0, 59);
  t.millisecond = clamp(t.millisecond, 0, 999);
  t.dayOfWeek = clamp(t.dayOfWeek, 1, 7);
  return t;
}

}  // namespace

DateFormatResult FormatCivilTime(TextView pattern, const calendar::CivilTime& when, const FormatSettings& fs) {
  const calendar::CivilTime t = Sanitized(when);
  CappedOutput out{t, fs, {}, {}};
  if (!Render(pattern.empty() ? TextView(u"c") : pattern, false, t, fs, out))
    return {false, {}, kIllegalFormatChar};
  return {true, std::move(out.text), {}};
}

DateFormatResult FormatDateTime(TextView pattern, daystamp::DayStamp when, const FormatSettings& fs) {
  return FormatCivilTime(pattern, SplitForFormatting(when), fs);
}

Text FormatSortableDateTime(daystamp::DayStamp when, const FormatSettings& fs) {
  const calendar::CivilTime t = Sanitized(SplitForFormatting(when));
  const int parts[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  const char16_t after[] = {u'.', u'.', u' ', fs.TimeSeparator, fs.TimeSeparator};
  Text out;
  out.reserve(19);
  for (size_t i = 0; i < std::size(parts); ++i) {
    out.append(Digits(parts[i], i == 0 ? 4 : 2).view());
    if (i < std::size(after)) out += after[i];
  }
  return out;
}

namespace {

// Letters of a Windows picture that are fields there.
bool IsPictureField(char16_t c) {
  switch (c) {
    case u'd': case u'M': case u'y': case u'g': case u'h': case u'H': case u'm': case u's': case u't':
      return true;
    default:
      return false;
  }
}

Text PictureFieldToPattern(char16_t c, size_t count) {
  switch (c) {
    case u'd': return Text(count < 4 ? count : 4, u'd');  // five d would expand a format here
    case u'M': return Text(count < 4 ? count : 4, u'm');
    case u'y': return count <= 2 ? u"yy" : u"yyyy";
    case u'h': case u'H': return count == 1 ? u"h" : u"hh";
    case u'm': return count == 1 ? u"n" : u"nn";
    case u's': return count == 1 ? u"s" : u"ss";
    case u't': return u"AMPM";
    default: return {};  // g: eras are not shown
  }
}

// Characters that would be tokens or separators here although the picture
// means them literally.
bool NeedsQuotes(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\'' || c == u'/' || c == u':';
}

void AppendLiteral(Text& out, TextView literal) {
  bool open = false;
  for (char16_t c : literal) {
    if (c == u'"') {
      if (open) out += u'"';
      open = false;
      out += u"'\"'";
      continue;
    }
    bool quote = NeedsQuotes(c);
    if (quote != open) {
      out += u'"';
      open = quote;
    }
    out += c;
  }
  if (open) out += u'"';
}

}  // namespace

// Whether the picture holds a "t" field outside quotes: Windows then shows
// h as 12-hour and H as 24-hour hours, and without one h still counts 1..12.
bool PictureHasAmPm(TextView picture) {
  bool quoted = false;
  for (char16_t c : picture) {
    if (c == u'\'') quoted = !quoted;
    else if (!quoted && c == u't') return true;
  }
  return false;
}

Text LocalePictureToPattern(TextView picture) {
  const bool amPm = PictureHasAmPm(picture);
  Text out;
  Text literal;
  auto flushLiteral = [&] {
    AppendLiteral(out, literal);
    literal.clear();
  };
  size_t i = 0;
  while (i < picture.size()) {
    char16_t c = picture[i];
    if (c == u'\'') {
      // Quoted text; two quotes in a row stand for one quote character.
      size_t j = i + 1;
      while (j < picture.size()) {
        if (picture[j] == u'\'') {
          if (j + 1 < picture.size() && picture[j + 1] == u'\'' && j != i + 1) {
            literal += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        literal += picture[j++];
      }
      if (j == i + 1 && j < picture.size()) literal += u'\'';  // '' outside quotes
      i = j < picture.size() ? j + 1 : picture.size();
      continue;
    }
    if (!IsPictureField(c)) {
      literal += c;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < picture.size() && picture[j] == c) ++j;
    flushLiteral();
    Text field = PictureFieldToPattern(c, j - i);
    // Two fields that map to the same letter would merge into one run; an
    // empty quote keeps them apart.
    if (!field.empty() && !out.empty() && text::AsciiLower(out.back()) == text::AsciiLower(field.front()))
      out += u"''";
    // Here an hour follows the pattern's AM/PM token; there, its letter case.
    if (c == u'h' && !amPm) out += kTwelveHourClockMark;
    if (c == u'H' && amPm) out += kTwentyFourHourClockMark;
    out += field;
    i = j;
  }
  flushLiteral();
  return out;
}

}  // namespace patterns
