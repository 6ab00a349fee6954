// Group tables with the system's case rules and collation, which the native
// stand-in only approximates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "KalimoProcs/locale_text.h"
#include "groups/group_tables.h"

namespace groups {
namespace {

std::string Show(const GroupMemberTable& table) {
  std::string s;
  for (const auto& r : table) s += text::ToUtf8(r.Name) + (r.Exact ? "" : "*") + "/" + std::to_string(r.GroupNum) + " ";
  return s;
}

TEST(GroupTablesWin, MembersAndKeysFollowTheLocaleCaseRules) {
  GroupTables t;
  ParseGroupList(u"\u0391\u039B\u03A6\u0391; \u00C4RGER; \u0416\u0423\u0420\u041D\u0410\u041B", 4, GroupKind::Files,
                 t);
  ParseGroupList(u".\u03A4\u03A7\u03A4", 6, GroupKind::Files, t);
  SortGroupTable(t.fileNames);
  SortGroupTable(t.fileExtensions);
  // Lower-cased by the locale, and ordered by its collation: Latin, Greek, Cyrillic.
  EXPECT_EQ(Show(t.fileNames), text::ToUtf8(u"\u00E4rger/4 \u03B1\u03BB\u03C6\u03B1/4 \u0436\u0443\u0440\u043D\u0430\u043B/4 "));
  EXPECT_EQ(Show(t.fileExtensions), text::ToUtf8(u"\u03C4\u03C7\u03C4/6 "));

  struct Case {
    const char16_t* key;
    const GroupMemberTable& table;
    int32_t group;
  } cases[] = {
      {u"\u0391\u03BB\u03C6\u03B1", t.fileNames, 4},  // whole names match without regard to case
      {u"\u00E4Rger", t.fileNames, 4},
      {u"\u0416\u0443\u0440\u043D\u0430\u043B", t.fileNames, 4},
      {u"\u03C4\u03C7\u03C4", t.fileExtensions, 6},
      {u"\u03B1\u03BB\u03C6", t.fileNames, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.key));
    EXPECT_EQ(FindGroup(c.key, c.table, 50), c.group);
  }
}

TEST(GroupTablesWin, TableOrderIsTheLocaleCollation) {
  // The collation puts "a" before "B" and treats the hyphen as nearly
  // ignorable; code order would put "B" first and the hyphen before letters.
  GroupMemberTable t{{u"b", true, 1}, {u"a-c", true, 2}, {u"ab", true, 3}, {u"a", true, 4}};
  SortGroupTable(t);
  EXPECT_EQ(Show(t), "a/4 ab/3 a-c/2 b/1 ");
  for (const auto& r : t) {
    SCOPED_TRACE(text::ToUtf8(r.Name));
    EXPECT_EQ(FindGroup(r.Name, t, 50), r.GroupNum);
  }
}

TEST(GroupTablesWin, SortOrdersAsTheLocaleComparisonDoes) {
  // The sort compares collation keys; the lookup compares through the
  // system. Names where the two could part: ignorable and punctuation marks,
  // digits, accents, other scripts, equal names of different groups, prefixes.
  const char16_t* names[] = {u"b",      u"a-c",    u"ab",          u"a",      u"a'b",         u"co-op",  u"coop",
                             u"co op",  u"10",     u"9",           u"1.5",    u"\u00e4rger", u"arger",  u"\u00e6on",
                             u"aeon",   u"\u00df", u"ss",          u"\u03b1", u"\u0436",     u"\u4e2d", u"_x",
                             u"~x",     u"x~",     u"readme",      u"read",   u"re",          u"a",      u"b"};
  GroupMemberTable sorted, expected;
  int32_t group = 0;
  for (const char16_t* n : names) sorted.push_back({n, true, ++group});
  expected = sorted;
  SortGroupTable(sorted);
  std::stable_sort(expected.begin(), expected.end(), [](const GroupMember& a, const GroupMember& b) {
    return localetext::Compare(a.Name, b.Name, false) < 0;
  });
  EXPECT_EQ(Show(sorted), Show(expected));
}

TEST(GroupTablesWin, LookupByCollationKeysAnswersAsTheSystemComparisonDoes) {
  // A sorted table keeps case-blind keys for its whole names; the same table
  // without them compares through the system at every step.
  const char16_t* names[] = {u"b",     u"a-c",  u"ab",   u"a'b",   u"co-op",      u"coop", u"co op", u"10",
                             u"9",     u"1.5",  u"\u00e4rger", u"arger", u"\u00e6on", u"aeon", u"\u00df", u"ss",
                             u"\u03b1", u"\u0436", u"\u4e2d", u"_x",    u"~x",         u"readme", u"read", u"re"};
  GroupMemberTable withKeys;
  int32_t group = 0;
  for (const char16_t* n : names) withKeys.push_back({n, true, ++group});
  withKeys.push_back({u"rea", false, ++group});  // a prefix member compares by code either way
  SortGroupTable(withKeys);
  GroupMemberTable withoutKeys = withKeys;
  for (GroupMember& m : withoutKeys) m.Key.clear();
  ASSERT_FALSE(withKeys.front().Key.empty());

  std::vector<text::Text> lookups;
  for (const char16_t* n : names) {
    lookups.push_back(n);
    lookups.push_back(localetext::Lower(n) == n ? text::Text(n) : localetext::Lower(n));
    text::Text upper(n);
    for (auto& c : upper) c = text::AsciiUpper(c);
    lookups.push_back(upper);
  }
  for (const char16_t* other : {u"\u00c4RGER", u"CO-OP", u"Readme.txt", u"REA", u"zz", u"", u"-", u"\u0416"})
    lookups.push_back(other);
  for (const text::Text& key : lookups) {
    SCOPED_TRACE(text::ToUtf8(key));
    EXPECT_EQ(FindGroup(key, withKeys, 99), FindGroup(key, withoutKeys, 99));
  }
}

TEST(GroupTablesWin, PrefixSearchByCodeCanMissWhatTheCollationPlacedElsewhere) {
  // "a-c*" sorts after "ab*" by the collation, but the prefix comparison by
  // character code sees "a-" before "ab" and searches the wrong half: the key
  // begins with "a-c" and still gets the fallback.
  GroupTables t;
  ParseGroupList(u"a-c*; ab*", 7, GroupKind::Files, t);
  SortGroupTable(t.fileNames);
  ASSERT_EQ(Show(t.fileNames), "ab*/7 a-c*/7 ");
  EXPECT_EQ(FindGroup(u"a-cx", t.fileNames, 50), 50);
  EXPECT_EQ(FindGroup(u"abx", t.fileNames, 50), 7);
}

}  // namespace
}  // namespace groups
