/*
 * Turns file times and journal entries into lines of text and back, and boils a journal down to
 * one line per folder. Formatting and parsing are paired: file times and folder names each have a
 * writer and a strict reader, and the line functions are built from both. Compaction parses the
 * older bytes, then the current ones, merges each folder's lines and writes back the newest
 * results that fit the limits. Line order carries meaning, because merging takes a later line to
 * be the newer one. Nothing is shared between calls.
 */
#include "freshness/date_journal.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "KalimoProcs/calendar.h"

namespace freshness {
namespace {

// A tick is 100 nanoseconds, so the fraction of a second has seven digits.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01, where file times start, to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Proleptic Gregorian date of a count of days since 1970-01-01 and back.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  // Moves day 0 to 1 March of year 0, which puts the leap day at the end of a year. For
  // 1970-01-01, z becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1
  // and year 369 + 1600 + 1 = 1970.
  z += 719468;
  // Division truncates toward zero, so a negative z is lowered first to get the floor; doe then
  // stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February belong to the year that began the March before, as in CivilFromDays.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * months since March + 2) / 5 is the number of days before the month: 0 for March, 31 for
  // April, 61 for May.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Writes `value` right-aligned in `width` digits ending before `end`;
// returns where it begins (earlier than end - width for a longer value).
char* PutDigits(char* end, int64_t value, int width) {
  // The value must not be negative, and the caller provides the room before `end`. The loop body
  // runs once even for 0, which gives a digit before the padding.
  char* p = end;
  do {
    *--p = char('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (end - p < width) *--p = '0';
  return p;
}

// Reads exactly `width` decimal digits at `pos`.
bool ReadDigits(std::string_view s, size_t& pos, size_t width, int64_t& value) {
  // On failure `pos` stays where it was, but `value` may already hold part of the number.
  if (pos + width > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

const char kHex[] = "0123456789ABCDEF";

// Two digits give the form %09, four give %uD800.
void AppendEscape(std::string& out, unsigned value, int digits) {
  out += '%';
  if (digits == 4) out += 'u';
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Tabs and line ends are control characters and get escaped, so a folder name can never split a
// field or a line. The percent sign is escaped too, so that a literal one is not read back as an
// escape.
std::string EncodeFolder(text::TextView folder) {
  std::string out;
  out.reserve(folder.size() + 8);
  for (size_t i = 0; i < folder.size(); ++i) {
    const char16_t c = folder[i];
    if (text::IsHighSurrogate(c) && i + 1 < folder.size() && text::IsLowSurrogate(folder[i + 1])) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(folder[i + 1]) - 0xDC00));
      ++i;
    } else if (text::IsHighSurrogate(c) || text::IsLowSurrogate(c)) {
      // A surrogate without its partner has no valid UTF-8 form, yet file names can hold one; the
      // escape lets it survive the round trip.
      AppendEscape(out, c, 4);
    } else if (c < 0x20 || c == 0x7F || c == u'%') {
      AppendEscape(out, c, 2);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Takes `pos` by value, so the caller steps over the digits itself.
bool ReadHex(std::string_view s, size_t pos, size_t width, unsigned& value) {
  if (pos + width > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < width; ++i) {
    int h = HexValue(s[pos + i]);
    if (h < 0) return false;
    value = value * 16 + unsigned(h);
  }
  return true;
}

// Strict UTF-8 with the escapes above; anything the writer cannot produce is refused.
std::optional<text::Text> DecodeFolder(std::string_view s) {
  text::Text out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == '%') {
      unsigned v = 0;
      // 'u' is not a hex digit, so the long form cannot be confused with the two-digit one.
      if (i + 1 < s.size() && s[i + 1] == 'u') {
        if (!ReadHex(s, i + 2, 4, v)) return std::nullopt;
        i += 6;
      } else {
        // Two digits stand for ASCII only; larger characters are written as UTF-8 or in the long
        // form.
        if (!ReadHex(s, i + 1, 2, v) || v >= 0x80) return std::nullopt;
        i += 3;
      }
      out += char16_t(v);
      continue;
    }
    if (b < 0x20 || b == 0x7F) return std::nullopt;
    if (b < 0x80) {
      out += char16_t(b);
      ++i;
      continue;
    }
    // Sequence length from the lead byte; a stray continuation byte (0x80 to 0xBF) gives 0 and is
    // refused. The size check here lets the loop below read without its own.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > s.size()) return std::nullopt;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    char32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (cont & 0x3F);
    }
    // Smallest code point for each length, which refuses overlong forms: C0 80 decodes to 0 but
    // two bytes must reach 0x80.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += n;
  }
  return out;
}

// Up to `max` tab-separated fields; the count, or max + 1 when there are more.
size_t SplitTabs(std::string_view line, std::string_view* fields, size_t max) {
  size_t n = 0, start = 0;
  while (true) {
    // Tested before the store, so `fields` needs room for just `max` entries. Empty fields count,
    // and an empty line is one empty field.
    if (n == max) return max + 1;
    const size_t tab = line.find('\t', start);
    fields[n++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (tab == std::string_view::npos) return n;
    start = tab + 1;
  }
}

}  // namespace

// A negative time gives an empty string; 0 gives 1601-01-01T00:00:00.0000000Z.
std::string FormatFileTime(int64_t ticks) {
  if (ticks < 0) return {};
  const int64_t seconds = ticks / kTicksPerSecond;
  int64_t year;
  int month, day;
  CivilFromDays(seconds / kSecondsPerDay - kDays1601To1970, year, month, day);
  const int64_t secondOfDay = seconds % kSecondsPerDay;
  // Filled from the end: "-MM-DDThh:mm:ss.fffffffZ" is 24 characters after
  // the year, which has 4 or 5 digits.
  char buf[32];
  char* end = buf + sizeof buf;
  *--end = 'Z';
  end = PutDigits(end, ticks % kTicksPerSecond, 7);
  *--end = '.';
  end = PutDigits(end, secondOfDay % 60, 2);
  *--end = ':';
  end = PutDigits(end, secondOfDay / 60 % 60, 2);
  *--end = ':';
  end = PutDigits(end, secondOfDay / 3600, 2);
  *--end = 'T';
  end = PutDigits(end, day, 2);
  *--end = '-';
  end = PutDigits(end, month, 2);
  *--end = '-';
  end = PutDigits(end, year, 4);
  return std::string(end, buf + sizeof buf);
}

std::optional<int64_t> ParseFileTime(std::string_view s) {
  // The year has 4 or 5 digits: file times reach the year 30828.
  const size_t dash = s.find('-');
  // The position of the first dash is the width of the year; a missing dash is refused here as
  // well.
  if (dash != 4 && dash != 5) return std::nullopt;
  size_t pos = 0;
  int64_t year, month, day, hour, minute, second, fraction;
  if (!ReadDigits(s, pos, dash, year) || !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, month) ||
      !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, day) || !Expect(s, pos, 'T') || !ReadDigits(s, pos, 2, hour) ||
      !Expect(s, pos, ':') || !ReadDigits(s, pos, 2, minute) || !Expect(s, pos, ':') ||
      !ReadDigits(s, pos, 2, second) || !Expect(s, pos, '.') || !ReadDigits(s, pos, 7, fraction) ||
      !Expect(s, pos, 'Z') || pos != s.size())
    return std::nullopt;
  // The month must be in range before its length is looked up below. There 1900 maps to 1900 % 400
  // + 2000 = 2300, also a common year.
  if (year < 1601 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  // DaysInMonth knows the leap years; the calendar module stops at 9999, so
  // the month length is taken from a year with the same leap rule.
  if (day > calendar::DaysInMonth(int(year % 400 + 2000), int(month))) return std::nullopt;
  const int64_t days = DaysFromCivil(year, int(month), int(day)) + kDays1601To1970;
  const int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  int64_t ticks;
  // A five-digit year can go past what 64-bit ticks hold, so both steps are checked.
  if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) || __builtin_add_overflow(ticks, fraction, &ticks))
    return std::nullopt;
  return ticks;
}

text::Text OlderJournalPath(text::TextView journalPath) {
  constexpr text::TextView kLog = u".log";
  // "a.log" becomes "a.old.log" with the extension's case kept; a path that is nothing but ".log"
  // gets ".old" appended.
  const bool log = journalPath.size() > kLog.size() && text::EqualsAsciiNoCase(journalPath.substr(journalPath.size() - kLog.size()), kLog);
  if (!log) return text::Text(journalPath) + u".old";
  return text::Text(journalPath.substr(0, journalPath.size() - kLog.size())) + u".old" + text::Text(journalPath.substr(journalPath.size() - kLog.size()));
}

std::string FormatJournalLine(const JournalEntry& e, int64_t writtenAt) {
  // The time written is the argument, not e.writtenAt. One negative time makes the whole line
  // empty, so no partial line comes out.
  const int64_t times[] = {writtenAt, e.creationBefore, e.lastWriteBefore, e.creationAfter, e.lastWriteAfter};
  for (int64_t t : times)
    if (t < 0) return {};
  std::string line = FormatFileTime(writtenAt);
  line += '\t';
  line += EncodeFolder(e.folder);
  for (int i = 1; i < 5; ++i) {
    line += '\t';
    line += FormatFileTime(times[i]);
  }
  if (e.restored) line += "\trestored";
  line += "\r\n";
  return line;
}

std::optional<JournalEntry> ParseJournalLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return std::nullopt;
  std::string_view f[7];
  const size_t fields = SplitTabs(line, f, 7);
  // SplitTabs returns 8 for a line with too many fields, which fails here too.
  if (fields != 6 && !(fields == 7 && f[6] == "restored")) return std::nullopt;
  const std::optional<int64_t> writtenAt = ParseFileTime(f[0]);
  if (!writtenAt) return std::nullopt;
  std::optional<text::Text> folder = DecodeFolder(f[1]);
  if (!folder || folder->empty()) return std::nullopt;
  JournalEntry e;
  e.folder = std::move(*folder);
  int64_t* times[] = {&e.creationBefore, &e.lastWriteBefore, &e.creationAfter, &e.lastWriteAfter};
  for (int i = 0; i < 4; ++i) {
    std::optional<int64_t> t = ParseFileTime(f[size_t(i) + 2]);
    if (!t) return std::nullopt;
    *times[i] = *t;
  }
  e.restored = fields == 7;
  e.writtenAt = *writtenAt;
  return e;
}

// A line that does not parse is skipped and the rest still count; a last line without a line end
// is read as well.
std::vector<JournalEntry> ParseJournal(std::string_view bytes) {
  std::vector<JournalEntry> entries;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (auto e = ParseJournalLine(bytes.substr(start, end - start))) entries.push_back(std::move(*e));
    start = end + 1;
  }
  return entries;
}

// Chains each folder's lines while one starts at the last-write time where the previous ended: 10
// to 20 and then 20 to 30 become 10 to 30. A following 15 to 40 does not connect, so it starts
// afresh and the earlier chain is dropped.
std::vector<JournalEntry> MergeJournal(const std::vector<JournalEntry>& lines) {
  struct Run {
    JournalEntry merged;
    const JournalEntry* last = nullptr;
    bool wroteCreation = false;
    size_t order = 0;  // index of its last line
  };
  std::vector<Run> runs;
  std::unordered_map<text::Text, size_t> byFolder;
  for (size_t i = 0; i < lines.size(); ++i) {
    const JournalEntry& line = lines[i];
    // The index stored for a new folder is that of the run added right after, so the two must stay
    // together.
    const auto [it, first] = byFolder.try_emplace(line.folder, runs.size());
    if (first) runs.emplace_back();
    Run& run = runs[it->second];
    const JournalEntry* last = run.last;
    // A repeat must be skipped before the chain test. After 5 to 10 and 10 to 20, a second 10 to
    // 20 would not connect to 20 and would lose the starting value 5. writtenAt is not compared,
    // and the run keeps its earlier time and place.
    const bool repeated = last && last->creationBefore == line.creationBefore &&
                          last->lastWriteBefore == line.lastWriteBefore && last->creationAfter == line.creationAfter &&
                          last->lastWriteAfter == line.lastWriteAfter && last->restored == line.restored;
    if (repeated) continue;
    if (!last || line.lastWriteBefore != run.merged.lastWriteAfter) {
      run.merged = line;
      run.wroteCreation = false;
    } else {
      run.merged.creationAfter = line.creationAfter;
      run.merged.lastWriteAfter = line.lastWriteAfter;
      run.merged.restored = line.restored;
      run.merged.writtenAt = line.writtenAt;
    }
    run.wroteCreation = run.wroteCreation || WroteCreation(line);
    // Points into `lines`, which does not change during the merge.
    run.last = &line;
    run.order = i;
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.order < b.order; });
  std::vector<JournalEntry> out;
  out.reserve(runs.size());
  for (Run& run : runs) {
    // If no line of the chain wrote the creation time, the result shows it as unchanged, even
    // where the recorded values differ.
    if (!run.wroteCreation) run.merged.creationAfter = run.merged.creationBefore;
    out.push_back(std::move(run.merged));
  }
  return out;
}

std::string CompactJournal(std::string_view older, std::string_view current, const JournalLimits& limits) {
  // The older file goes first, so its lines come before the current ones in the merge.
  std::vector<JournalEntry> lines = ParseJournal(older);
  std::vector<JournalEntry> newer = ParseJournal(current);
  lines.insert(lines.end(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
  const std::vector<JournalEntry> folders = MergeJournal(lines);
  // Newest first, while they fit; then written oldest first.
  std::vector<std::string> kept;
  size_t bytes = kJournalHeader.size();
  // The `<=` admits one line more than otherFolders: with 2, the newest folder and two others.
  for (auto it = folders.rbegin(); it != folders.rend() && kept.size() <= limits.otherFolders; ++it) {
    std::string line = FormatJournalLine(*it, it->writtenAt);
    // Stops at the first line that does not fit instead of trying shorter ones, so no folder is
    // kept while a newer one is left out.
    if (bytes + line.size() > limits.olderMaxBytes) break;
    bytes += line.size();
    kept.push_back(std::move(line));
  }
  std::string out;
  out.reserve(bytes);
  out += kJournalHeader;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out += *it;
  return out;
}

}  // namespace freshness
