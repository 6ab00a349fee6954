#include "freshness/date_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace freshness {
namespace {

using text::Text;

TEST(JournalFileTime, ReadsBackToTheTick) {
  const int64_t cases[] = {0,
                           1,
                           9999999,
                           116444736000000000,   // 1970-01-01
                           133542395001234567,   // 2024
                           2650467743999999999,  // 9999-12-31 23:59:59.9999999
                           std::numeric_limits<int64_t>::max()};
  for (int64_t t : cases) {
    SCOPED_TRACE(t);
    std::string s = FormatFileTime(t);
    std::optional<int64_t> back = ParseFileTime(s);
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, t);
  }
  EXPECT_EQ(FormatFileTime(116444736000000000), "1970-01-01T00:00:00.0000000Z");
  EXPECT_EQ(FormatFileTime(-1), "");
}

TEST(JournalFileTime, RefusesWhatItDoesNotWrite) {
  const char* bad[] = {"",
                       "2024-02-30T00:00:00.0000000Z",
                       "2023-02-29T00:00:00.0000000Z",
                       "2024-13-01T00:00:00.0000000Z",
                       "2024-01-01T24:00:00.0000000Z",
                       "2024-01-01T00:00:00.000000Z",
                       "2024-01-01T00:00:00.0000000",
                       "1600-12-31T23:59:59.9999999Z",
                       "30829-01-01T00:00:00.0000000Z",
                       "2024-01-01 00:00:00.0000000Z"};
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(ParseFileTime(s));
  }
  EXPECT_TRUE(ParseFileTime("2024-02-29T23:59:59.9999999Z"));
}

TEST(JournalLine, EveryFolderNameReadsBackUnchanged) {
  const Text folders[] = {
      u"C:\\Users\\Bob\\Docs",
      u"C:\\Gr\u00FC\u00DFe\\\u65E5\u672C\\\U0001F600",  // beyond ANSI, a pair outside the BMP
      u"C:\\100%\\%41",                                 // the escape character itself
      u"C:\\tab\there\\cr\rlf\n",                       // control characters
      u"C:\\lone\xD800half\\and\xDC00other",            // unpaired surrogates
      u"\\\\?\\UNC\\server\\share\\name.",
  };
  for (const Text& f : folders) {
    SCOPED_TRACE(text::ToUtf8(f));
    JournalEntry e{f, 1, 2, 133542395001234567, 133542395011234567};
    std::string line = FormatJournalLine(e, 133542395021234567);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    std::optional<JournalEntry> back = ParseJournalLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folder, f);
    EXPECT_EQ(back->creationBefore, 1);
    EXPECT_EQ(back->lastWriteBefore, 2);
    EXPECT_EQ(back->creationAfter, 133542395001234567);
    EXPECT_EQ(back->lastWriteAfter, 133542395011234567);
  }
}

TEST(JournalLine, DamagedLinesAreSkipped) {
  const std::string good = FormatJournalLine({u"C:\\a", 1, 2, 3, 4}, 5);
  const char* t = "2024-01-01T00:00:00.0000000Z";
  const std::string bad[] = {
      "# a comment",
      "",
      good.substr(0, good.size() / 2),
      std::string(t) + "\tC:\\a\t" + t + "\t" + t + "\t" + t,           // a field missing
      std::string(t) + "\t\t" + t + "\t" + t + "\t" + t + "\t" + t,     // no folder
      std::string(t) + "\tC:\\%4\t" + t + "\t" + t + "\t" + t + "\t" + t,  // cut escape
      std::string(t) + "\tC:\\%C3\t" + t + "\t" + t + "\t" + t + "\t" + t,  // escape for a non-ASCII byte
      std::string(t) + "\tC:\\\xC3\t" + t + "\t" + t + "\t" + t + "\t" + t,  // cut UTF-8
      std::string(t) + "\tC:\\\xC0\xAF\t" + t + "\t" + t + "\t" + t + "\t" + t,  // overlong UTF-8
      std::string(t) + "\tC:\\\xED\xA0\x80\t" + t + "\t" + t + "\t" + t + "\t" + t,  // a surrogate in UTF-8
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseJournalLine(line));
  }
  std::vector<JournalEntry> all = ParseJournal(std::string(kJournalHeader) + good + "garbage\r\n" + good);
  EXPECT_EQ(all.size(), 2u);
}

TEST(TrimJournal, KeepsTheHeaderAndTheNewestWholeLinesInHalfTheBound) {
  std::string journal(kJournalHeader);
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    lines.push_back(FormatJournalLine({u"C:\\folder" + text::Decimal(i), i, i, i + 1, i + 1}, i));
    journal += lines.back();
  }
  const size_t bound = journal.size() / 2;
  std::string kept = TrimJournal(journal, bound);
  EXPECT_LE(kept.size(), bound / 2);
  EXPECT_EQ(kept.rfind(std::string(kJournalHeader), 0), 0u) << "the header stays first, once";
  EXPECT_EQ(kept.find('#', 1), std::string::npos);
  std::vector<JournalEntry> entries = ParseJournal(kept);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().folder, u"C:\\folder99") << "the newest line stays";
  const size_t dropped = 100 - entries.size();
  EXPECT_EQ(entries.front().folder, u"C:\\folder" + text::Decimal(static_cast<long long>(dropped))) << "the oldest go";
  // The next older line would not have fitted.
  EXPECT_GT(kept.size() + lines[dropped - 1].size(), bound / 2);
}

}  // namespace
}  // namespace freshness
