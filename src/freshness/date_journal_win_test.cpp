// The journal's files on a real file system: every line on a line of its
// own, a line that cannot be written reported as such, and writers, merges
// and a reader that takes lines away sharing the files without losing one.
#include "freshness/date_journal_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "KalimoProcs/win_test_support.h"

namespace freshness {
namespace {

JournalEntry Entry(const text::Text& folder, int64_t after = 20) { return {folder, 1, 10, 1, after}; }

struct JournalFileTest : ::testing::Test {
  wintest::TempDir dir;
  std::wstring path = dir / L"Kalimo-dates.log";
  std::wstring older = dir / L"Kalimo-dates.old.log";
  std::unique_ptr<JournalLock> heldLock;  // taken through another handle
  JournalWriter Writer() {
    JournalWriter w;
    w.path = wintest::U(path);
    return w;
  }
};

TEST_F(JournalFileTest, EveryLineStartsOnALineOfItsOwn) {
  const std::string whole = FormatJournalLine(Entry(u"C:\\before"), 1);
  struct Case {
    const char* name;
    const char* existing;  // null: no file
    std::string content;
    size_t entries;  // read back afterwards
  } cases[] = {
      {"no file: the header first", nullptr, "", 1},
      {"an empty file: the header first", "", "", 1},
      {"a whole line before", "x", std::string(kJournalHeader) + whole, 2},
      // A writer killed in the middle of its line: the cut line stays apart
      // and unreadable, the next one is whole.
      {"a line cut short before", "x", std::string(kJournalHeader) + whole.substr(0, whole.size() - 10), 1},
      {"a line cut after its last field is whole", "x", std::string(kJournalHeader) + whole.substr(0, whole.size() - 1),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(path.c_str());
    if (c.existing) { ASSERT_TRUE(wintest::WriteFileBytes(path, c.content)); }
    JournalWriter w = Writer();
    ASSERT_TRUE(AppendJournal(w, Entry(u"C:\\new")));
    ASSERT_TRUE(AppendJournal(w, Entry(u"C:\\next")));
    FinishJournal(w);
    const std::string bytes = wintest::ReadFileBytes(path);
    EXPECT_EQ(bytes.rfind(std::string(kJournalHeader), 0), 0u);
    const std::vector<JournalEntry> lines = ParseJournal(bytes);
    ASSERT_EQ(lines.size(), c.entries + 1);
    EXPECT_EQ(lines[lines.size() - 2].folder, u"C:\\new");
    EXPECT_EQ(lines.back().folder, u"C:\\next");
  }
}

// A line that cannot be written says so, and the file stays as it was.
TEST_F(JournalFileTest, ALineThatCannotBeWrittenIsReported) {
  struct Case {
    const char* name;
    void (*arrange)(JournalFileTest& t, win::FileHandle& holder, JournalWriter& w);
  } cases[] = {
      {"held by another program without sharing",
       [](JournalFileTest& t, win::FileHandle& holder, JournalWriter&) {
         holder.reset(CreateFileW(t.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         EXPECT_TRUE(holder);
       }},
      {"its folder gone",
       [](JournalFileTest& t, win::FileHandle&, JournalWriter& w) { w.path = wintest::U(t.dir / L"gone\\j.log"); }},
      {"its lock held elsewhere all along",
       [](JournalFileTest& t, win::FileHandle& holder, JournalWriter& w) {
         holder.reset(CreateFileW(t.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
         t.heldLock = std::make_unique<JournalLock>(holder.get(), 1);
         EXPECT_TRUE(t.heldLock->held);
         w.lockAttempts = 2;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = std::string(kJournalHeader) + FormatJournalLine(Entry(u"C:\\old"), 1);
    ASSERT_TRUE(wintest::WriteFileBytes(path, before));
    win::FileHandle holder;
    JournalWriter w = Writer();
    c.arrange(*this, holder, w);
    EXPECT_FALSE(AppendJournal(w, Entry(u"C:\\new")));
    FinishJournal(w);
    heldLock.reset();
    holder.reset();
    EXPECT_EQ(wintest::ReadFileBytes(path), before);
  }
}

// Two writers (two file manager windows) append and merge into the older
// file at the same time while a reader takes lines away as the soak does:
// every line is read exactly once.
TEST_F(JournalFileTest, WritersMergesAndAReaderShareTheJournalWithoutLosingALine) {
  constexpr int kPerWriter = 400;
  auto write = [&](const char16_t* name) {
    JournalWriter w = Writer();
    w.limits.rotateBytes = 4096;
    for (int i = 0; i < kPerWriter; ++i) EXPECT_TRUE(AppendJournal(w, Entry(name + text::Decimal(i))));
    FinishJournal(w);
  };
  std::multiset<text::Text> taken;
  std::atomic<bool> writing{true};
  auto take = [&] {
    const JournalFiles files = ReadJournalFiles(wintest::U(path), true);
    EXPECT_EQ(files.error, 0u);
    for (const auto& e : ParseJournal(files.older + files.current)) taken.insert(e.folder);
  };
  std::thread reader([&] {
    while (writing) take();
  });
  std::thread a(write, u"C:\\a\\"), b(write, u"C:\\b\\");
  a.join();
  b.join();
  writing = false;
  reader.join();
  take();
  EXPECT_EQ(taken.size(), size_t(2 * kPerWriter));
  EXPECT_EQ(std::set<text::Text>(taken.begin(), taken.end()).size(), size_t(2 * kPerWriter)) << "each once";

  // Without a reader the merges keep every folder, in the older file or the current one.
  std::thread c(write, u"C:\\c\\"), d(write, u"C:\\d\\");
  c.join();
  d.join();
  const JournalFiles files = ReadJournalFiles(wintest::U(path));
  EXPECT_FALSE(files.older.empty()) << "merged at least once";
  std::vector<JournalEntry> lines = ParseJournal(files.older);
  for (auto& e : ParseJournal(files.current)) lines.push_back(std::move(e));
  EXPECT_EQ(MergeJournal(lines).size(), size_t(2 * kPerWriter));
  EXPECT_EQ(GetFileAttributesW((older + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(JournalFileTest, ReadingTellsNoJournalFromAnUnreadableOne) {
  JournalFiles none = ReadJournalFiles(wintest::U(path));
  EXPECT_FALSE(none.found);
  ASSERT_TRUE(wintest::WriteFileBytes(older, std::string(kJournalHeader) + FormatJournalLine(Entry(u"C:\\o"), 1)));
  JournalFiles olderOnly = ReadJournalFiles(wintest::U(path));
  EXPECT_TRUE(olderOnly.found);
  EXPECT_EQ(ParseJournal(olderOnly.older).size(), 1u);
  ASSERT_TRUE(wintest::WriteFileBytes(path, ""));
  win::FileHandle holder(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);
  JournalFiles held = ReadJournalFiles(wintest::U(path));
  EXPECT_TRUE(held.found);
  EXPECT_NE(held.error, 0u);
}

}  // namespace
}  // namespace freshness
