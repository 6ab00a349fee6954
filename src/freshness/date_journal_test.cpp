/*
 * Checks the journal's text format and its merging purely in memory; no file is touched. The first
 * tests send times, lines and file names through the formatting and parsing functions and back,
 * and hand the parsers damaged input that they must refuse. The later ones build on that: they
 * feed lines to MergeJournal and CompactJournal and read the results back with ParseJournal, so a
 * fault in the line format can show up there too. SimulatedJournal stands in for the two files and
 * chooses when merges fall, which lets the tests place one exactly before or after a folder passes
 * the limit.
 */
#include "freshness/date_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <limits>

namespace freshness {
namespace {

using text::Text;

TEST(JournalFileTime, ReadsBackToTheTick) {
  // The values sit on edges: 9999999 is the last tick before the first full second, since a second
  // has 10,000,000 ticks, and the largest int64_t falls in the year 30828, so a year may need five
  // digits.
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
  // 1601 to 1970 is 134,774 days of 864,000,000,000 ticks each, which gives this count. The
  // literal text also pins the format itself, which a round trip alone would not.
  EXPECT_EQ(FormatFileTime(116444736000000000), "1970-01-01T00:00:00.0000000Z");
  EXPECT_EQ(FormatFileTime(-1), "");
}

TEST(JournalFileTime, RefusesWhatItDoesNotWrite) {
  // Each string has one thing wrong: a day, month or hour out of range, six or no closing
  // characters where seven digits and a Z belong, a space for the T. 1600-12-31 ends one tick
  // before zero, and the year 30829 lies past the largest int64_t.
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
  // A raw tab would split the folder into two fields and a raw line feed would end the line early.
  // An unescaped "%41" would read back as "A". The last path ends in a dot, which must survive
  // because the folder is kept as text and not tidied as a path.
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
    // The four times and the written-at time all differ, so two fields swapped in writing or
    // reading would fail one of the checks below.
    JournalEntry e{f, 1, 2, 133542395001234567, 133542395011234567};
    std::string line = FormatJournalLine(e, 133542395021234567);
    ASSERT_FALSE(line.empty());
    // The first line feed must also be the last byte, which fails if one inside the folder name
    // was left unescaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    std::optional<JournalEntry> back = ParseJournalLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folder, f);
    EXPECT_EQ(back->creationBefore, 1);
    EXPECT_EQ(back->lastWriteBefore, 2);
    EXPECT_EQ(back->creationAfter, 133542395001234567);
    EXPECT_EQ(back->lastWriteAfter, 133542395011234567);
    EXPECT_EQ(back->writtenAt, 133542395021234567);
    EXPECT_FALSE(back->restored);
  }
  JournalEntry mark{u"C:\\a", 1, 2, 3, 4, true};
  std::optional<JournalEntry> back = ParseJournalLine(FormatJournalLine(mark, 5));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->restored) << "the restore tool's mark reads back";
}

TEST(JournalLine, DamagedLinesAreSkipped) {
  const std::string good = FormatJournalLine({u"C:\\a", 1, 2, 3, 4}, 5);
  // One valid time fills the time fields of the lines below, so that the folder, the field count
  // or the mark is the only reason to refuse them.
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
      std::string(t) + "\tC:\\a\t" + t + "\t" + t + "\t" + t + "\t" + t + "\tundone",  // an unknown mark
      std::string(t) + "\tC:\\a\t" + t + "\t" + t + "\t" + t + "\t" + t + "\trestored\tx",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseJournalLine(line));
  }
  // The same line counts twice here: ParseJournal only skips what is not a journal line, and
  // dropping repeats is left to MergeJournal.
  std::vector<JournalEntry> all = ParseJournal(std::string(kJournalHeader) + good + "garbage\r\n" + good);
  EXPECT_EQ(all.size(), 2u);
}

TEST(OlderJournal, LiesBesideTheJournal) {
  EXPECT_EQ(OlderJournalPath(u"C:\\p\\Kalimo-dates.log"), u"C:\\p\\Kalimo-dates.old.log");
  // The ending is matched whatever its case and keeps the case it had.
  EXPECT_EQ(OlderJournalPath(u"C:\\p\\dates.LOG"), u"C:\\p\\dates.old.LOG");
  EXPECT_EQ(OlderJournalPath(u"C:\\p\\journal"), u"C:\\p\\journal.old");
  // With nothing before it, ".log" is the name itself and not an ending, so ".old" goes after it.
  EXPECT_EQ(OlderJournalPath(u".log"), u".log.old");
}

// A line of folder `f` from last-write `before` to `after` (creation kept).
JournalEntry L(const char16_t* f, int64_t before, int64_t after, bool restored = false) {
  // Creation is 100 on both sides, so WroteCreation is false for these lines. writtenAt stays 0
  // here, and Lines supplies one when it formats them.
  return {f, 100, before, 100, after, restored};
}

TEST(MergeJournal, EachFolderGetsItsFirstBeforeAndLastAfter) {
  // In the redone merge, 1 to 2 does not start from the 3 that the merged line ended with, so it
  // begins a new run; 2 to 3 continues that run, giving 1 to 3 again. In the repeated line, the
  // second 2 to 3 would likewise begin a new run and lose the 1, were it not counted once.
  struct Case {
    const char* name;
    std::vector<JournalEntry> lines;
    std::vector<JournalEntry> merged;  // writtenAt not compared
  } cases[] = {
      {"a run of writes", {L(u"a", 1, 2), L(u"a", 2, 3), L(u"a", 3, 4)}, {L(u"a", 1, 4)}},
      {"a line that starts elsewhere begins a new run: the folder changed between",
       {L(u"a", 1, 2), L(u"a", 5, 6)},
       {L(u"a", 5, 6)}},
      {"a line repeated exactly counts once", {L(u"a", 1, 2), L(u"a", 2, 3), L(u"a", 2, 3)}, {L(u"a", 1, 3)}},
      {"a merge redone after a crash: the merged line, then the lines it came from",
       {L(u"a", 1, 3), L(u"a", 1, 2), L(u"a", 2, 3)},
       {L(u"a", 1, 3)}},
      {"a restore ends the run restored", {L(u"a", 1, 2), L(u"a", 2, 1, true)}, {L(u"a", 1, 1, true)}},
      {"a write after the restore continues the run", {L(u"a", 1, 2), L(u"a", 2, 1, true), L(u"a", 1, 4)},
       {L(u"a", 1, 4)}},
      {"folders apart by their exact text, ordered by their last line",
       {L(u"a", 1, 2), L(u"A", 7, 8), L(u"b", 1, 2), L(u"a", 2, 3)},
       {L(u"A", 7, 8), L(u"b", 1, 2), L(u"a", 1, 3)}},
      // A file system without a creation time of its own reports the last
      // write's: the run never wrote the creation time, so it stays as it began.
      {"creation never written", {{u"a", 10, 1, 10, 2}, {u"a", 2, 2, 2, 3}}, {{u"a", 10, 1, 10, 3}}},
      {"creation written: its last value", {{u"a", 10, 1, 15, 2}, {u"a", 15, 2, 15, 3}}, {{u"a", 10, 1, 15, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<JournalEntry> got = MergeJournal(c.lines);
    // Stops the case on a different count, since the loop below indexes both vectors by the same
    // i.
    ASSERT_EQ(got.size(), c.merged.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const JournalEntry& g = got[i];
      const JournalEntry& w = c.merged[i];
      EXPECT_EQ(g.folder, w.folder);
      EXPECT_EQ(g.creationBefore, w.creationBefore);
      EXPECT_EQ(g.lastWriteBefore, w.lastWriteBefore);
      EXPECT_EQ(g.creationAfter, w.creationAfter);
      EXPECT_EQ(g.lastWriteAfter, w.lastWriteAfter);
      EXPECT_EQ(g.restored, w.restored);
    }
  }
}

std::string Lines(const std::vector<JournalEntry>& entries) {
  std::string out;
  // Written-at is 7 more than last-write after, so the two cannot be mistaken for each other and
  // each line's own written-at can be recognised after a merge.
  for (const auto& e : entries) out += FormatJournalLine(e, 7 + e.lastWriteAfter);
  return out;
}

TEST(CompactJournal, OneLinePerFolderTheNewestWithinTheLimits) {
  // Older: a, b, c. Current: b written twice more, then d.
  const std::string older = std::string(kJournalHeader) + Lines({L(u"a", 1, 2), L(u"b", 1, 2), L(u"c", 1, 2)});
  // b's lines continue its older 1 to 2, so it becomes 1 to 4 and moves behind c. The merged order
  // is therefore a, c, b, d, and the limits drop folders from the front of it.
  const std::string current = Lines({L(u"b", 2, 3), L(u"b", 3, 4), L(u"d", 1, 2)});
  struct Case {
    const char* name;
    // otherFolders = 1 keeps two folders, the newest and one other. The byte case has room for the
    // header and three lines; these lines are equally long, with one-letter folders and times of
    // fixed width, so only a has to go.
    size_t otherFolders, olderMaxBytes;
    std::vector<text::Text> kept;
  } cases[] = {
      {"everything fits", 10, 1 << 20, {u"a", u"c", u"b", u"d"}},
      {"the folders written last", 1, 1 << 20, {u"b", u"d"}},
      {"the bytes", 10, kJournalHeader.size() + 3 * Lines({L(u"a", 1, 2)}).size(), {u"c", u"b", u"d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JournalLimits limits;
    limits.otherFolders = c.otherFolders;
    limits.olderMaxBytes = c.olderMaxBytes;
    const std::string out = CompactJournal(older, current, limits);
    EXPECT_EQ(out.rfind(std::string(kJournalHeader), 0), 0u);
    EXPECT_LE(out.size(), c.olderMaxBytes);
    const std::vector<JournalEntry> lines = ParseJournal(out);
    std::vector<text::Text> folders;
    for (const auto& e : lines) folders.push_back(e.folder);
    EXPECT_EQ(folders, c.kept);
    // b is kept in each case, so its times are checked under either limit. Its written-at is that
    // of its last line, 7 + 4 = 11.
    for (const auto& e : lines) {
      if (e.folder != u"b") continue;
      EXPECT_EQ(e.lastWriteBefore, 1) << "b's first before";
      EXPECT_EQ(e.lastWriteAfter, 4) << "b's last after";
      EXPECT_EQ(e.writtenAt, 11) << "when b was written last";
    }
  }
}

// The journal as a writer and its merges keep it, in memory: lines go to
// the current file, which is merged into the older one whenever it reaches
// its size.
struct SimulatedJournal {
  JournalLimits limits;
  std::string older, current;
  int merges = 0;
  void Write(const JournalEntry& e) {
    current += FormatJournalLine(e, e.lastWriteAfter);
    // The size is checked after the line is added, so the line that reaches the limit is part of
    // the merge and the current file is left empty.
    if (current.size() >= limits.rotateBytes) Merge();
  }
  void Merge() {
    older = CompactJournal(older, current, limits);
    current.clear();
    ++merges;
  }
  std::vector<JournalEntry> Folders() const {
    // Older lines must come first, as MergeJournal takes them oldest first. No limit is applied
    // here, so folders over the limit stay visible until the next Merge.
    std::vector<JournalEntry> lines = ParseJournal(older);
    for (auto& e : ParseJournal(current)) lines.push_back(std::move(e));
    return MergeJournal(lines);
  }
};

// Writes `target`, then `others` other folders, one of which ("busy") is
// written again and again.
void WriteOthers(SimulatedJournal& j, const text::Text& prefix, int others) {
  // Written first and never again, the target is the oldest entry and the first to go. "busy"
  // counts as one of `others`, next to others - 1 numbered folders.
  j.Write({prefix + u"target", 1, 10, 1, 20});
  int64_t busy = 100;
  for (int i = 0; i < others - 1; ++i) {
    j.Write({prefix + text::Decimal(i), 1, 10, 1, 20 + i});
    if (i % 8 == 0) {
      // Each busy line starts from the last-write time the previous one ended with, so they form
      // one run. With 50 others it is written at i = 0, 8, ... 48, seven times, taking it from 100
      // to 107.
      j.Write({prefix + u"busy", 1, busy, 1, busy + 1});
      ++busy;
    }
  }
}

// However the merges fall, an entry survives the writes of `otherFolders`
// other folders, the repeated writes of one of them counting once, and goes
// with the next one.
TEST(CompactJournal, MergesAsTheCurrentFileFillsLoseNoEntryBeforeItsTime) {
  SimulatedJournal j;
  // A line here is roughly 150 bytes, so about fourteen of them fill the current file, and the 57
  // lines written (target, 49 numbered, 7 busy) cause several merges.
  j.limits.rotateBytes = 2048;
  j.limits.otherFolders = 50;
  const text::Text prefix = u"C:\\f";
  WriteOthers(j, prefix, 50);
  EXPECT_GE(j.merges, 3);
  // The order matters, as the second pass merges what the first one left in the current file.
  for (bool lastMerged : {false, true}) {
    SCOPED_TRACE(lastMerged ? "merged right after the last write" : "as written");
    if (lastMerged) j.Merge();
    std::vector<JournalEntry> folders = j.Folders();
    // The target and 50 others are exactly what the limit allows. Were busy's seven lines counted
    // one by one, there would be 56 others and the target would be gone.
    ASSERT_EQ(folders.size(), 51u);
    EXPECT_EQ(folders.front().folder, prefix + u"target");
    const auto busy = std::find_if(folders.begin(), folders.end(), [&](const auto& e) { return e.folder == prefix + u"busy"; });
    ASSERT_NE(busy, folders.end());
    EXPECT_EQ(busy->lastWriteBefore, 100) << "its first before";
    EXPECT_EQ(busy->lastWriteAfter, 107) << "its last after";
  }
  j.Write({prefix + u"one more", 1, 10, 1, 20});
  // Needed for the drop to show: the limit takes effect only in a merge, and until then Folders
  // would still list the target.
  j.Merge();
  EXPECT_NE(j.Folders().front().folder, prefix + u"target");
}

// The same with the plugin's own limits: 50,000 other folders.
TEST(CompactJournal, AnEntryOutlastsFiftyThousandOtherFolders) {
  SimulatedJournal j;
  ASSERT_EQ(j.limits.otherFolders, 50000u);
  j.limits.rotateBytes = SIZE_MAX;  // one merge, at the worst moment: right after the last of them
  const text::Text prefix = u"C:\\Users\\someone\\Documents\\Projects\\f";
  WriteOthers(j, prefix, 50000);
  j.Merge();
  // The tabs on both sides make this match the whole folder field and not part of a longer path.
  const std::string target = "\t" + text::ToUtf8(prefix) + "target\t";
  EXPECT_NE(j.older.find(target), std::string::npos) << "kept";
  // At about 190 bytes a line the 50,001 lines come to some 9.5 million bytes, well under the 32
  // MiB limit, so it is the folder count alone that drops the target below.
  EXPECT_LE(j.older.size(), j.limits.olderMaxBytes);
  j.Write({prefix + u"one more", 1, 10, 1, 20});
  j.Merge();
  EXPECT_EQ(j.older.find(target), std::string::npos) << "the 50,001st other folder may drop it";
}

}  // namespace
}  // namespace freshness
