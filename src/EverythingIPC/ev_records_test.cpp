/*
 * Checks the request bytes, the reply reader, the path forms and the search texts without a
 * running service. Replies come from BuildReply, and damaged ones are made by overwriting a field
 * with Put32At or by cutting bytes off the end. Most tests walk a table of named cases under
 * SCOPED_TRACE, so a failure tells which row broke. Byte offsets written as plain numbers follow
 * from the 20-byte header and the 8-byte table entries, and have to change with them.
 */
#include "EverythingIPC/ev_records.h"

#include <gtest/gtest.h>

#include <array>

#include "EverythingIPC/ev_test_replies.h"

namespace everything {
namespace {

using testing::BuildReply;
using testing::Put32At;
using text::Text;

TEST(RequestRecord, FieldsTextAndTerminator) {
  // The members are not in the record's order: the record carries maxResults ahead of the request
  // flags and the sort code, with a zero for the first result before it.
  EvQuerySpec q{u"\"C:\\\u00e9\"", kSearchMatchPath, 0x44, 14, 4096};
  std::vector<uint8_t> r = BuildRequestRecord(0x89ABCDEF, kDefaultReplyCode, q);
  // Every byte of 0x89ABCDEF differs, so a swapped byte order would show. 4096 is 0x1000 and
  // appears as 00 10. The six text units make 28 + 12 + 2 = 42 bytes.
  const std::vector<uint8_t> expected = {
      0xEF, 0xCD, 0xAB, 0x89,  0x4D, 0x4C, 0x41, 0x4B,  4, 0, 0, 0,  0, 0, 0, 0,  0x00, 0x10, 0, 0,
      0x44, 0, 0, 0,  14, 0, 0, 0,
      '"', 0, 'C', 0, ':', 0, '\\', 0, 0xE9, 0, '"', 0,  0, 0};
  EXPECT_EQ(r, expected);
  EXPECT_EQ(r.size(), 2 * q.search.size() + 30);
}

// Both limits are inclusive, so each is tried at its value and one byte beyond. The code with a
// bit set above the low 32 would pass if the comparison were cut to 32 bits.
TEST(AcceptableReply, OnlyTheExchangesCodeAndSizesFrom20To8MiB) {
  struct Case {
    const char* name;
    uint64_t code;
    bool hasData;
    uint64_t bytes;
    uint32_t expected;
    bool accepted;
  } cases[] = {
      {"default code, 20 bytes", kDefaultReplyCode, true, 20, kDefaultReplyCode, true},
      {"8 MiB", kDefaultReplyCode, true, 0x800000, kDefaultReplyCode, true},
      {"19 bytes", kDefaultReplyCode, true, 19, kDefaultReplyCode, false},
      {"8 MiB and one byte", kDefaultReplyCode, true, 0x800001, kDefaultReplyCode, false},
      {"no data", kDefaultReplyCode, false, 100, kDefaultReplyCode, false},
      {"another code", 0x4B414C4E, true, 100, kDefaultReplyCode, false},
      {"the code in the high half as well", 0x100000000ull | kDefaultReplyCode, true, 100, kDefaultReplyCode, false},
      {"the exchange's own code", 0x9E3779B9, true, 100, 0x9E3779B9, true},
      {"the default code when another was asked for", kDefaultReplyCode, true, 100, 0x9E3779B9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EvAcceptableReply(c.code, c.hasData, c.bytes, c.expected), c.accepted);
  }
}

TEST(ReplyItem, ReadsNamesValuesAndFlags) {
  // The total of 9 differs from the 3 items present, so reading the wrong header field would be
  // noticed.
  std::vector<uint8_t> r = BuildReply({{u"C:\\a", 5, true}, {u"C:\\b.txt", -1, false}, {u"", 7, true}}, 14, 9);
  EXPECT_EQ(ReplyTotal(r), 9u);
  EXPECT_EQ(ReplyCount(r), 3u);
  EXPECT_EQ(ReplySort(r), 14u);
  EvItem item;
  ASSERT_TRUE(EvReplyItem(r, 0, item));
  EXPECT_EQ(item.name, u"C:\\a");
  EXPECT_EQ(item.value, 5);
  EXPECT_EQ(item.flags, kItemFolder);
  ASSERT_TRUE(EvReplyItem(r, 1, item));
  EXPECT_EQ(item.name, u"C:\\b.txt");
  EXPECT_EQ(item.value, -1);
  EXPECT_EQ(item.flags, 0u);
  // An empty name is valid: its data takes just the minimum of 14 bytes.
  ASSERT_TRUE(EvReplyItem(r, 2, item));
  EXPECT_EQ(item.name, u"");
  // Index 3 equals the count and is the first one outside the table.
  EXPECT_FALSE(EvReplyItem(r, 3, item));
  EXPECT_TRUE(item.name.empty());
}

TEST(ReplyItem, HostileLengthsAndOffsets) {
  const std::vector<uint8_t> good = BuildReply({{u"C:\\a", 1}, {u"C:\\bb", 2}, {u"C:\\c", 3}}, 14);
  // The entry of item 1 starts at 20 + 8 = 28 and its data offset at 32. Two bytes of that offset
  // are enough for a reply this short.
  const size_t item1Data = good[32] | (good[33] << 8);
  // Damage to one item must not spoil its neighbours, while a bad count or header refuses them
  // all. The values sit just past a limit: 0x20000000 entries need 2^32 bytes, offset 36 lies
  // inside a table ending at 44, and 13 bytes are one short of the smallest item data.
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the offset of item 1's data
    // is passed in.
    void (*corrupt)(std::vector<uint8_t>& r, size_t item1Data);
    std::vector<bool> readable;  // items 0..2
  } cases[] = {
      {"intact", [](std::vector<uint8_t>&, size_t) {}, {true, true, true}},
      {"item table runs past the end: no item at all", [](std::vector<uint8_t>& r, size_t) { Put32At(r, 4, 0x20000000); },
       {false, false, false}},
      {"count of 2^32 - 1", [](std::vector<uint8_t>& r, size_t) { Put32At(r, 4, 0xFFFFFFFF); }, {false, false, false}},
      {"name of item 1 runs past the end", [](std::vector<uint8_t>& r, size_t at) { Put32At(r, at, 0xFFFFFFFF); },
       {true, false, true}},
      {"name of item 1 ends one unit too late",
       [](std::vector<uint8_t>& r, size_t at) { Put32At(r, at, uint32_t((r.size() - at - 4 - 2 - 8) / 2 + 1)); },
       {true, false, true}},
      {"item 1 points into the item table", [](std::vector<uint8_t>& r, size_t) { Put32At(r, 32, 36); },
       {true, false, true}},
      {"item 1 points into the header", [](std::vector<uint8_t>& r, size_t) { Put32At(r, 32, 0); },
       {true, false, true}},
      {"item 1 points 13 bytes before the end",
       [](std::vector<uint8_t>& r, size_t) { Put32At(r, 32, uint32_t(r.size() - 13)); }, {true, false, true}},
      {"item 1 points past the end", [](std::vector<uint8_t>& r, size_t) { Put32At(r, 32, 0xFFFFFFF0); },
       {true, false, true}},
      {"reply cut inside the header", [](std::vector<uint8_t>& r, size_t) { r.resize(19); }, {false, false, false}},
      {"reply cut inside the last value", [](std::vector<uint8_t>& r, size_t) { r.pop_back(); }, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so damage does not add up.
    std::vector<uint8_t> r = good;
    c.corrupt(r, item1Data);
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EvItem item;
      EXPECT_EQ(EvReplyItem(r, i, item), c.readable[i]);
      if (c.readable[i]) {
        // The good reply holds the values 1, 2 and 3 in order, which shows that the item read is
        // the one asked for.
        EXPECT_EQ(item.value, int64_t(i + 1));
      }
    }
  }
}

// No path the system can name is longer than 32,767 units: a longer name is
// refused whole, before its text is read, and the items beside it still count.
TEST(ReplyItem, NamesUpTo32767Units) {
  // "C:\" is 3 units long, so the filler brings the name to exactly 32767. One more "n" makes it
  // 32768.
  const Text limit = u"C:\\" + Text(kMaxItemNameUnits - 3, u'n');
  const std::vector<uint8_t> r = BuildReply({{u"C:\\a", 1}, {limit, 2}, {limit + u"n", 3}, {u"C:\\c", 4}}, 14);
  EvItem item;
  ASSERT_TRUE(EvReplyItem(r, 1, item));
  EXPECT_EQ(item.name.size(), 32767u);
  EXPECT_FALSE(EvReplyItem(r, 2, item));
  EXPECT_TRUE(item.name.empty());
  // The items on both sides stay readable because each is found through its own table entry, not
  // by walking over the one before.
  EXPECT_TRUE(EvReplyItem(r, 0, item));
  EXPECT_TRUE(EvReplyItem(r, 3, item));
  EXPECT_EQ(item.value, 4);
}

// The single query asks for everything below C:\\d\\a with names, so the
// answer can be checked: the service matches without regard to case.
TEST(SingleDate, OneReadableItemBelowTheFolderCaseExactly) {
  const Text folder = u"C:\\d\\a";
  // The total is 57 while the item count is 1: EvSingleDate goes by the count, since a query
  // limited to one result can still have many matches.
  auto one = [](Text name, int64_t value) { return BuildReply({{name, value, false}}, kSortDateModifiedDescending, 57); };
  // Each refused row breaks one rule. "C:\d\ab\f" fails only because of the backslash added to the
  // folder, and "D:\x\C:\d\a\f" holds the folder's text but not at its start. Offset 24 is where
  // the only entry keeps its data offset.
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    bool ok;
    int64_t value;
  } cases[] = {
      {"one item below", one(u"C:\\d\\a\\x\\f.txt", 133000000000000000), true, 133000000000000000},
      {"no item (empty folder)", BuildReply({}, kSortDateModifiedDescending), false, 0},
      {"two items", BuildReply({{u"C:\\d\\a\\f", 2}, {u"C:\\d\\a\\g", 1}}, kSortDateModifiedDescending), false, 0},
      {"date 0 is no date", one(u"C:\\d\\a\\f", 0), false, 0},
      {"negative date", one(u"C:\\d\\a\\f", -5), false, 0},
      {"a namesake differing in case", one(u"C:\\d\\A\\f", 7), false, 0},
      {"a sibling sharing the start of the name", one(u"C:\\d\\ab\\f", 7), false, 0},
      {"the folder itself", one(u"C:\\d\\a", 7), false, 0},
      {"somewhere else", one(u"D:\\x\\C:\\d\\a\\f", 7), false, 0},
      {"cut short", [&] { auto r = one(u"C:\\d\\a\\f", 7); r.pop_back(); return r; }(), false, 0},
      {"data offset into the item table", [&] { auto r = one(u"C:\\d\\a\\f", 7); Put32At(r, 24, 20); return r; }(),
       false, 0},
      {"data offset past the end", [&] { auto r = one(u"C:\\d\\a\\f", 7); Put32At(r, 24, 0xFFFFFFFF); return r; }(),
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from -1 shows that a refusal really sets the date to 0.
    int64_t value = -1;
    EXPECT_EQ(EvSingleDate(c.reply, folder, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

TEST(PathForms, DirectoryParentAndRemainder) {
  // The root loses its backslash as a directory and gets it back as a parent. Forward slashes
  // split a path too, but the separator added is a backslash.
  struct Case {
    const char16_t* path;
    const char16_t* directory;
    const char16_t* parent;
  } forms[] = {
      {u"C:\\", u"C:", u"C:\\"},
      {u"C:\\data\\x", u"C:\\data", u"C:\\data\\"},
      {u"C:/data/x", u"C:/data", u"C:/data\\"},
      {u"C:", u"", u""},
      {u"\\\\srv\\share\\x", u"\\\\srv\\share", u"\\\\srv\\share\\"},
      {u"", u"", u""},
  };
  for (const Case& c : forms) {
    SCOPED_TRACE(text::ToUtf8(c.path));
    EXPECT_EQ(DirectoryPart(c.path), text::TextView(c.directory));
    EXPECT_EQ(ParentForm(c.path), c.parent);
  }
  EXPECT_EQ(WithTrailingBackslash(u"C:\\a"), u"C:\\a\\");
  EXPECT_EQ(WithTrailingBackslash(u"C:\\a\\"), u"C:\\a\\");
  // An empty path must stay empty: a lone backslash would name the root of the current drive.
  EXPECT_EQ(WithTrailingBackslash(u""), u"");

  // The parent is matched as plain text, so "C:\Dat" leaves "a\Sub\x.txt". Callers that mean a
  // folder have to pass it with its trailing backslash. A name equal to the parent, or shorter,
  // has no remainder.
  struct Rest {
    const char16_t* full;
    const char16_t* parent;
    const char16_t* rest;
  } rests[] = {
      {u"C:\\Data\\Sub\\x.txt", u"C:\\Data\\", u"Sub\\x.txt"},
      // A name that differs only in case can be another folder.
      {u"C:\\Data\\Sub\\x.txt", u"c:\\data\\", u""},
      {u"C:\\Data\\Sub\\x.txt", u"C:\\Dat", u"a\\Sub\\x.txt"},
      {u"C:\\Data\\Sub\\x.txt", u"C:\\Data\\Sub\\x.txt", u""},
      {u"C:\\Data", u"C:\\Data\\", u""},
      {u"D:\\Data\\x", u"C:\\Data\\", u""},
  };
  for (const Rest& c : rests) {
    SCOPED_TRACE(text::ToUtf8(Text(c.full) + u" under " + c.parent));
    EXPECT_EQ(RemainderUnder(c.full, c.parent), text::TextView(c.rest));
  }
}

// Names compare as the file system compares them: letter case aside, unit
// by unit. What only the user's locale calls equal is another name.
TEST(PathForms, NamesIgnoreCaseAndNothingElse) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"C:\\Data\\x", u"c:\\DATA\\X", true},
      {u"C:\\\u00C9t\u00E9", u"C:\\\u00E9T\u00C9", true},
      {u"C:\\\u0416", u"C:\\\u0436", true},
      {u"C:\\x", u"C:\\x\u00AD", false},  // a soft hyphen is a character
      {u"C:\\stra\u00DFe", u"C:\\strasse", false},
      {u"C:\\STRASSE", u"C:\\stra\u00DFe", false},
      {u"C:\\x", u"C:\\x ", false},
      {u"", u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8(Text(c.a) + u" / " + c.b));
    EXPECT_EQ(SameIgnoringCase(c.a, c.b), c.same);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(SameIgnoringCase(c.b, c.a), c.same);
  }
}

TEST(SearchTexts, TextsAndNumbers) {
  // One spec serves all the builders in turn. Each success replaces it whole, so no number from an
  // earlier query remains.
  EvQuerySpec q;
  ASSERT_TRUE(FolderSizeQuery(u"C:\\data\\x y", q));
  EXPECT_EQ(q.search, u"folder: wfn:\"x y\" path:\"C:\\data\"");
  // 0x14 is the full path (0x4) with the size (0x10); the date queries below use 0x44, the full
  // path with the modification date (0x40).
  EXPECT_EQ((std::array{q.searchFlags, q.requestFlags, q.sort, q.maxResults}), (std::array<uint32_t, 4>{0, 0x14, 6, 16}));

  ASSERT_TRUE(SizePanelQuery(u"C:\\data\\", q));
  EXPECT_EQ(q.search, u"folder: parent:\"C:\\data\\\"");
  EXPECT_EQ((std::array{q.searchFlags, q.requestFlags, q.sort, q.maxResults}), (std::array<uint32_t, 4>{0, 0x14, 1, 4096}));

  ASSERT_TRUE(AgePanelQuery(u"C:\\data\\", u"", q));
  EXPECT_EQ(q.search, u"\"C:\\data\\\"");
  EXPECT_EQ((std::array{q.searchFlags, q.requestFlags, q.sort, q.maxResults}), (std::array<uint32_t, 4>{4, 0x44, 14, 4096}));
  // The excluded folders come already quoted and joined with "|"; the builder only wraps them in "
  // !<" and ">".
  ASSERT_TRUE(AgePanelQuery(u"C:\\data\\", u"\"C:\\data\\a\\\"|\"C:\\data\\b\\\"", q));
  EXPECT_EQ(q.search, u"\"C:\\data\\\" !<\"C:\\data\\a\\\"|\"C:\\data\\b\\\">");

  ASSERT_TRUE(FolderAgeQuery(u"C:\\data\\x", q));
  // The folder was given without a trailing backslash, and the phrase has one, so that
  // "C:\data\xy" does not match.
  EXPECT_EQ(q.search, u"\"C:\\data\\x\\\"");
  EXPECT_EQ((std::array{q.searchFlags, q.requestFlags, q.sort, q.maxResults}), (std::array<uint32_t, 4>{4, 0x44, 14, 1}));

  // A quote would end the phrase and make the rest of the path query syntax.
  EXPECT_FALSE(FolderSizeQuery(u"C:\\a\" | \"D:\\", q));
  // Each builder tests for the quote itself, so each is tried here.
  EXPECT_FALSE(SizePanelQuery(u"C:\\a\"\\", q));
  EXPECT_FALSE(AgePanelQuery(u"C:\\a\"\\", u"", q));
  EXPECT_FALSE(FolderAgeQuery(u"C:\\a\"", q));
}

}  // namespace
}  // namespace everything
