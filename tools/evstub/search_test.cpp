/*
 * Checks the search language and the selection on the shared sample index. The first test joins
 * ParseSearch to Matches directly, so sorting and windows play no part in it; the later ones add
 * refused texts and the order, window and total that Select reports. Results are compared as
 * paths, which makes a failure readable.
 */
#include "search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_index.h"

namespace evstub {
namespace {

// For trace messages only: each unit outside ASCII becomes '?', so the result is not fit for
// comparing.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// Keeps the selection's order, so comparing the result checks the sort as well as the items.
std::vector<std::u16string> PathsOf(const Selection& s) {
  std::vector<std::u16string> out;
  for (const Item* item : s.items) out.push_back(item->path);
  return out;
}

TEST(EvstubSearch, TextsOfTheClientSelectTheRightItems) {
  Index index = testing::SampleIndex();
  struct Case {
    const char16_t* text;
    uint32_t searchFlags;
    std::vector<std::u16string> expected;  // in full path order
  } cases[] = {
      // The direct folder size query: only the exact name, only under the directory.
      {u"folder: wfn:\"a\" path:\"C:\\data\"", 0, {u"C:\\data\\a"}},
      {u"folder: wfn:\"A\" path:\"c:\\DATA\"", 0, {u"C:\\data\\a"}},
      {u"folder: wfn:\"a\"", 0, {u"C:\\data\\a", u"C:\\other\\a"}},
      // The size panel: folders directly in the parent, not deeper, not the parent itself.
      {u"folder: parent:\"C:\\data\\\"", 0, {u"C:\\data\\a", u"C:\\data\\ab", u"C:\\data\\my dir"}},
      {u"parent:\"C:\\data\\\"", 0, {u"C:\\data\\a", u"C:\\data\\ab", u"C:\\data\\my dir", u"C:\\data\\top.txt"}},
      {u"parent:C:\\data", 0, {u"C:\\data\\a", u"C:\\data\\ab", u"C:\\data\\my dir", u"C:\\data\\top.txt"}},
      {u"folder: parent:\"C:\\\"", 0, {u"C:\\data"}},
      // The age panel: everything below the parent, matched against full paths.
      {u"\"C:\\data\\\"", kSearchFullPath,
       {u"C:\\data\\a", u"C:\\data\\a\\deep", u"C:\\data\\a\\deep\\y.bin", u"C:\\data\\a\\x.txt", u"C:\\data\\ab",
        u"C:\\data\\ab\\x.txt", u"C:\\data\\my dir", u"C:\\data\\my dir\\\u00C4rger.txt", u"C:\\data\\top.txt"}},
      {u"\"C:\\data\\\"", 0, {}},  // without flag 4 a phrase matches names only
      {u"\"x.T\"", 0, {u"C:\\data\\a\\x.txt", u"C:\\data\\ab\\x.txt"}},
      // A later age pass: covered children excluded, blanks inside quotes kept.
      {u"\"C:\\data\\\" !<\"C:\\data\\a\\\"|\"C:\\data\\my dir\\\">", kSearchFullPath,
       {u"C:\\data\\a", u"C:\\data\\ab", u"C:\\data\\ab\\x.txt", u"C:\\data\\my dir", u"C:\\data\\top.txt"}},
      {u"\"\u00E4RGER\"", 0, {u"C:\\data\\my dir\\\u00C4rger.txt"}},
      {u"  folder:   wfn:deep  ", 0, {u"C:\\data\\a\\deep"}},
  };
  // The exclusion case shows why the final backslash matters: "C:\data\a\" drops what lies below
  // that folder, but the folder's own path lacks the backslash and stays in.
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    Query q;
    std::string error;
    ASSERT_TRUE(ParseSearch(c.text, q, error)) << error;
    std::vector<std::u16string> got;
    for (const Item& item : index.items)
      if (Matches(item, q, c.searchFlags)) got.push_back(item.path);
    // Both lists are sorted the same way, so neither the index order nor the order in the table
    // counts.
    std::sort(got.begin(), got.end());
    std::vector<std::u16string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

TEST(EvstubSearch, EmptyTextMatchesEverything) {
  Index index = testing::SampleIndex();
  Query q;
  std::string error;
  ASSERT_TRUE(ParseSearch(u"", q, error));
  // The total is counted before the maximum applies, so it equals the index size even if that
  // passes 100.
  EXPECT_EQ(Select(index, q, 0, kSortNameAscending, 0, 100).total, index.items.size());
}

TEST(EvstubSearch, UnknownSyntaxIsRefused) {
  // The texts reach different refusals: foo is no known term, !<> has an empty alternative, the
  // group without '>' is left open, and the last one lacks the blank between two terms.
  for (const char16_t* text : {u"foo", u"\"unclosed", u"folder:x", u"wfn:", u"wfn:\"\"", u"!<\"a\"|\"b\"", u"!<>",
                               u"\"a\"\"b\"", u"regex:x", u"path:\"a\"!<\"b\">"}) {
    SCOPED_TRACE(Narrow(text));
    Query q;
    std::string error;
    EXPECT_FALSE(ParseSearch(text, q, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(EvstubSearch, SortFirstResultAndMaximum) {
  Index index = testing::SampleIndex();
  Query q;
  std::string error;
  // With search flags 0 the phrase is looked for in names only, which leaves four files.
  ASSERT_TRUE(ParseSearch(u"\".txt\"", q, error));
  // The two files named x.txt tie on name, and their paths first differ at '\' against 'b'.
  // Expecting "a\" first relies on comparing letters in lower case: '\' is 0x5C, 'b' 0x62, but 'B'
  // 0x42.
  const std::u16string ax = u"C:\\data\\a\\x.txt", abx = u"C:\\data\\ab\\x.txt", top = u"C:\\data\\top.txt",
                       aerger = u"C:\\data\\my dir\\\u00C4rger.txt";
  struct Case {
    const char* name;
    uint32_t sort, first, max;
    uint32_t appliedSort;
    std::vector<std::u16string> expected;
  } cases[] = {
      // Equal names fall back to the full path: "a\" before "ab".
      {"name", kSortNameAscending, 0, 100, kSortNameAscending, {top, ax, abx, aerger}},
      {"size", kSortSizeDescending, 0, 100, kSortSizeDescending, {ax, abx, aerger, top}},
      {"date", kSortDateDescending, 0, 100, kSortDateDescending, {aerger, ax, top, abx}},
      {"unknown sort", 99, 0, 100, kSortNameAscending, {top, ax, abx, aerger}},
      {"maximum", kSortDateDescending, 0, 2, kSortDateDescending, {aerger, ax}},
      {"first result", kSortDateDescending, 3, 100, kSortDateDescending, {abx}},
      {"first past the end", kSortDateDescending, 10, 100, kSortDateDescending, {}},
      {"maximum 0", kSortDateDescending, 0, 0, kSortDateDescending, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection s = Select(index, q, 0, c.sort, c.first, c.max);
    // Stays 4 in each row, even where the window is empty.
    EXPECT_EQ(s.total, 4u);
    // Sort code 99 must be reported as name ascending, not echoed.
    EXPECT_EQ(s.sort, c.appliedSort);
    EXPECT_EQ(PathsOf(s), c.expected);
  }
}

}  // namespace
}  // namespace evstub
