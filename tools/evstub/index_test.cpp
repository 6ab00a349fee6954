/*
 * Checks folder totals on a sample index, then case folding and path cutting on literal texts. The
 * tables run each text pair through both EqualsNoCase and CompareNoCase, since the two must agree
 * on what counts as equal.
 */
#include "index.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_index.h"

namespace evstub {
namespace {

// C:\data is 15 + 7 + 3 + 1 = 26. The folder ab beside a guards against matching parents by bare
// text prefix, which would give a 22 instead of 15.
TEST(EvstubIndex, FolderSizeIsTheSumOfEveryFileBelow) {
  Index index = testing::SampleIndex();
  struct Case {
    const char16_t* path;
    int64_t size;
  } cases[] = {
      {u"C:\\data", 26},        // all five files, however deep
      {u"C:\\data\\a", 15},     // x.txt and deep\y.bin, not ab\x.txt beside it
      {u"C:\\data\\a\\deep", 5},
      {u"C:\\data\\ab", 7},
      {u"C:\\data\\my dir", 3},
      {u"C:\\other\\a", 0},     // an empty folder
      {u"C:\\data\\top.txt", 1},  // files keep their own size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    auto it = std::find_if(index.items.begin(), index.items.end(), [&](const Item& i) { return i.path == c.path; });
    // Must stop the test here: the next line dereferences the iterator.
    ASSERT_NE(it, index.items.end());
    EXPECT_EQ(it->size, c.size);
  }
}

TEST(EvstubIndex, CaseFoldingCoversTheScriptsOfTestTrees) {
  struct Case {
    std::u16string_view a, b;
    bool equal;
  } cases[] = {
      {u"ABC xyz", u"abc XYZ", true},
      {u"\u00C4rger", u"\u00E4RGER", true},            // Latin-1
      {u"\u00D7", u"\u00F7", false},                   // multiplication and division signs are no pair
      {u"\u0141\u00F3d\u017A", u"\u0142\u00D3D\u0179", true},  // Latin Extended-A, both parities
      {u"\u0178", u"\u00FF", true},
      {u"\u03A9\u03A3", u"\u03C9\u03C3", true},        // Greek
      {u"\u0416\u0401", u"\u0436\u0451", true},        // Cyrillic
      {u"a", u"b", false},
      {u"ab", u"abc", false},
  };
  for (const Case& c : cases) {
    // Narrowing garbles the non-ASCII units, which only affects the label of a failure.
    SCOPED_TRACE(std::string(c.a.begin(), c.a.end()));
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(CompareNoCase(c.a, c.b) == 0, c.equal);
  }
  // The match begins inside one component and runs across the backslash into the next.
  EXPECT_TRUE(ContainsNoCase(u"C:\\Data\\Sub", u"data\\s"));
  EXPECT_TRUE(ContainsNoCase(u"abc", u""));
  EXPECT_FALSE(ContainsNoCase(u"ab", u"abc"));
  // The backslash (0x5C) sorts before the folded b (0x62), so what lies below a comes before its
  // sibling ab.
  EXPECT_LT(CompareNoCase(u"a\\x", u"ab"), 0);
}

TEST(EvstubIndex, NameAndDirectory) {
  EXPECT_EQ(NameOf(u"C:\\a\\b.txt"), u"b.txt");
  EXPECT_EQ(DirectoryOf(u"C:\\a\\b.txt"), u"C:\\a");
  EXPECT_EQ(NameOf(u"C:\\a"), u"a");
  // Cutting goes on to the bare drive and then to the empty text, which is what ends the climb in
  // SumFolderSizes.
  EXPECT_EQ(DirectoryOf(u"C:\\a"), u"C:");
  EXPECT_EQ(NameOf(u"C:"), u"C:");
  EXPECT_EQ(DirectoryOf(u"C:"), u"");
}

}  // namespace
}  // namespace evstub
