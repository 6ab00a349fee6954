/*
 * Checks how the setting text is split into names and fragments, and that names are compared
 * whole. Both tests build their lists through ParseExcludeDirs, so the lookup is tried on parsed
 * data and not on hand-made lists.
 */
#include "freshness/exclude_dirs.h"

#include <gtest/gtest.h>

namespace freshness {
namespace {

using text::Text;

TEST(ExcludeDirs, PiecesBecomeNamesOrPathFragments) {
  struct Case {
    const char* name;
    Text value;
    std::vector<Text> names, parts;
  } cases[] = {
      {"names and a fragment, blanks and empty items", u"Temp; Windows\\WinSxS ;;", {u"temp"}, {u"windows\\winsxs"}},
      {"backslashes around a name", u"\\temp\\", {u"temp"}, {}},
      {"a fragment keeps its own backslashes", u"\\windows\\winsxs\\", {}, {u"\\windows\\winsxs\\"}},
      {"only backslashes", u"\\\\;\\", {}, {}},
      {"empty value", u"", {}, {}},
      {"control characters trimmed, inner blank kept", u"\t my dir \r", {u"my dir"}, {}},
      {"underscores stay", u"my_dir", {u"my_dir"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExcludeLists lists = ParseExcludeDirs(c.value);
    // Vector equality also checks the order, which follows the setting, and that no empty piece
    // was stored.
    EXPECT_EQ(lists.ExcludeNames, c.names);
    EXPECT_EQ(lists.ExcludePathParts, c.parts);
  }
}

TEST(ExcludeDirs, NamesMatchExactly) {
  ExcludeLists lists = ParseExcludeDirs(u"temp;obj");
  EXPECT_TRUE(IsExcludedName(lists, u"temp"));
  EXPECT_TRUE(IsExcludedName(lists, u"obj"));
  // One character more or less than "temp" must not match: the comparison is neither by prefix nor
  // by substring.
  EXPECT_FALSE(IsExcludedName(lists, u"temp2"));
  EXPECT_FALSE(IsExcludedName(lists, u"tem"));
  // Empty pieces are dropped while parsing, so even an empty name finds nothing.
  EXPECT_FALSE(IsExcludedName(ParseExcludeDirs(u""), u""));
}

}  // namespace
}  // namespace freshness
