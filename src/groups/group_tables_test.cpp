/*
 * Follows group members from list text to lookup: ParseGroupList appends them, SortGroupTable
 * orders them, and FindGroup searches the result. The order matters, since the search halves the
 * table and the plain-name index describes the table as it stood when built. Some tests fill
 * tables by hand to fix the order or the flags exactly. GroupNameAt is checked separately on a
 * hand-made list.
 */
#include "groups/group_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace groups {
namespace {

// Writes each entry as name, "*" for a prefix member, "/", group number and a blank, so expected
// texts end in a blank and an empty table gives an empty text.
std::string Show(const GroupMemberTable& table) {
  std::string s;
  for (const auto& r : table)
    s += text::ToUtf8(r.Name) + (r.Exact ? "" : "*") + "/" + std::to_string(r.GroupNum) + " ";
  return s;
}

TEST(ParseGroupList, MembersAreCutLoweredTrimmedAndSorted) {
  struct Case {
    const char* name;
    const char16_t* list;
    GroupKind kind;
    const char* fileNames;
    const char* extensions;
    const char* folders;
  } cases[] = {
      {"no semicolon: one whole-name member", u"ext1, ext2, ext3", GroupKind::Files, "ext1, ext2, ext3/1 ",
       "", ""},
      {"folder names keep underscores", u"Folder_name_1; Folder_name_2", GroupKind::Folders, "", "",
       "folder_name_1/1 folder_name_2/1 "},
      {"prefix member", u"Readme*", GroupKind::Files, "readme*/1 ", "", ""},
      {"text after the star is dropped", u"a*b", GroupKind::Files, "a*/1 ", "", ""},
      {"members empty after cutting are skipped", u"*; *.txt; .; .*;;  ; ..", GroupKind::Files, "", "", ""},
      {"extension with a final dot", u".TXT.", GroupKind::Files, "", "txt/1 ", ""},
      {"blanks and controls around members", u" \t.Doc ; .tar.gz;\x01Makefile\x02", GroupKind::Files,
       "makefile/1 ", "doc/1 tar.gz/1 ", ""},
      {"a final dot of a name goes", u"name.", GroupKind::Files, "name/1 ", "", ""},
      {"a folder member may begin with a dot", u".git; ..", GroupKind::Folders, "", "", "./1 .git/1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh tables for each case, because parsing appends to what is there.
    GroupTables t;
    ParseGroupList(c.list, 1, c.kind, t);
    SortGroupTable(t.fileNames);
    SortGroupTable(t.fileExtensions);
    // Sorting shows in the last case: ".git" is added first, then ".." loses its final dot and
    // becomes ".", which sorts ahead of it.
    SortGroupTable(t.folderNames);
    // All three tables are compared, so a member that landed in the wrong one is noticed.
    EXPECT_EQ(Show(t.fileNames), c.fileNames);
    EXPECT_EQ(Show(t.fileExtensions), c.extensions);
    EXPECT_EQ(Show(t.folderNames), c.folders);
  }
}

TEST(SortGroupTable, EqualNamesKeepTheirOrderOfAddition) {
  GroupMemberTable t{{u"b", true, 1}, {u"x", true, 1}, {u"b", false, 2},
                       {u"a", true, 3}, {u"x", true, 4}, {u"b", true, 5}};
  // Only the name decides the order, not the prefix flag or the group: the three "b" entries stay
  // in the order 1, 2, 5.
  SortGroupTable(t);
  EXPECT_EQ(Show(t), "a/3 b/1 b*/2 b/5 x/1 x/4 ");
}

struct LookupFixture : testing::Test {
  GroupTables t;
  void SetUp() override {
    ParseGroupList(u"Readme*; Makefile; license", 2, GroupKind::Files, t);
    ParseGroupList(u"changelog; license", 7, GroupKind::Files, t);
    SortGroupTable(t.fileNames);
  }
};

TEST_F(LookupFixture, WholeNamesAndPrefixes) {
  struct Case {
    const char16_t* key;
    int32_t group;
  } cases[] = {
      {u"readme.txt", 2}, {u"README", 2},     {u"Readme.md.old", 2}, {u"read.me", 50},
      {u"makefile", 2},   {u"MAKEFILE", 2},   {u"makefile.am", 50},  {u"ChangeLog", 7},
      {u"", 50},          {u"zzz", 50},       {u"aaa", 50},
      {u"license", 7},  // listed in groups 2 and 7: the search lands on the later entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.key));
    EXPECT_EQ(FindGroup(c.key, t.fileNames, 50), c.group);
  }
}

// The empty table must be answered first, since its size minus 1 would wrap round to a huge upper
// bound.
TEST(FindGroup, EmptyTableAnswersTheFallback) { EXPECT_EQ(FindGroup(u"x", {}, 42), 42); }

TEST(FindGroup, TwoEqualNamesAnswerTheLaterGroup) {
  GroupMemberTable t{{u"x", true, 3}, {u"x", true, 7}};
  // The search matches entry 0 first and takes group 3; the extra comparison with entry 1 then
  // replaces it with 7.
  EXPECT_EQ(FindGroup(u"X", t, 50), 7);
}

TEST(FindGroup, FindsEveryEntryOfALargerTable) {
  GroupMemberTable t;
  // The names are added in ascending order, so no sort is needed. Without it the entries have no
  // collation key, and the lookup compares them through the system.
  for (int i = 0; i < 26; ++i) t.push_back({Text(1, char16_t(u'a' + i)) + u"name", true, i + 1});
  for (int i = 0; i < 26; ++i) {
    Text key = Text(1, char16_t(u'A' + i)) + u"NAME";
    SCOPED_TRACE(text::ToUtf8(key));
    EXPECT_EQ(FindGroup(key, t, 50), i + 1);
  }
  // An exact member must match the whole name, so "mname" does not answer for it.
  EXPECT_EQ(FindGroup(u"mname.x", t, 50), 50);
}

TEST(FindGroup, PrefixComparisonUpperCasesOnlyAsciiLetters) {
  // "é" is not upper-cased by the prefix comparison, so "É..." does not match.
  GroupMemberTable t{{u"\u00e9t\u00e9", false, 4}};
  // A prefix member is compared only over its own length; ".txt" is not looked at.
  EXPECT_EQ(FindGroup(u"\u00e9t\u00e9.txt", t, 50), 4);
  EXPECT_EQ(FindGroup(u"\u00c9t\u00e9.txt", t, 50), 50);
  EXPECT_EQ(FindGroup(u"\u00e9T\u00e9.txt", t, 50), 4);
}

// The plain-name index only ever says "no member": every answer with it is
// the search's own, for tables with and without prefixes, with members
// beyond ASCII (then it stands aside) and for a table changed after it.
TEST(FindGroup, ThePlainNameIndexAnswersAsTheSearch) {
  struct Table {
    const char* name;
    const char16_t* members;
    bool usable;
  } tables[] = {
      {"whole names", u"makefile; license; ext1, ext2", true},
      {"prefixes", u"Readme*; a-c*; ab*; makefile", true},
      {"a member beyond ASCII", u"makefile; \u00e4rger; caf\u00e9*", false},
      {"empty", u"", true},
  };
  // The three keys beyond ASCII go to the search even when the index is usable.
  const char16_t* keys[] = {u"makefile", u"MAKEFILE", u"makefile.am", u"license", u"LICENSE ", u"readme.txt",
                            u"README", u"read", u"a-cx", u"abx", u"\u00c4rger", u"\u00e4rger", u"caf\u00e9s",
                            u"ext1, ext2", u"", u"zzz", u"co-op", u"item1"};
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    GroupTables t;
    ParseGroupList(table.members, 3, GroupKind::Files, t);
    SortGroupTable(t.fileNames);
    // Built after sorting and before the table grows, as it records the table's size.
    const PlainNameIndex index = BuildPlainNameIndex(t.fileNames);
    // In the third table it is the whole name beyond ASCII that makes the index unusable; a prefix
    // member like the one beside it would not.
    EXPECT_EQ(index.usable, table.usable);
    for (const char16_t* key : keys) {
      SCOPED_TRACE(text::ToUtf8(key));
      EXPECT_EQ(FindGroup(key, t.fileNames, index, 50), FindGroup(key, t.fileNames, 50));
    }
    // The size no longer equals the one recorded, which is how the change is detected. The new
    // entry may be out of order, so the test asks only that both answers agree, not that they are
    // 9.
    t.fileNames.push_back({u"item1", true, 9});  // changed after: the index stands aside
    EXPECT_EQ(FindGroup(u"item1", t.fileNames, index, 50), FindGroup(u"item1", t.fileNames, 50));
  }
}

TEST(GroupNameAt, BoundsOfTheList) {
  GroupNamesList names;
  names.entries = {{3, u"Three"}, {9, u"Nine"}};
  // One more than the highest number, 9, so 9 is the last valid position.
  names.length = 10;
  EXPECT_EQ(GroupNameAt(names, -1), std::nullopt);
  // Inside the range but not stored: an empty text, unlike the nullopt for numbers outside.
  EXPECT_EQ(GroupNameAt(names, 0), Text());
  EXPECT_EQ(GroupNameAt(names, 3), Text(u"Three"));
  EXPECT_EQ(GroupNameAt(names, 5), Text());
  EXPECT_EQ(GroupNameAt(names, 9), Text(u"Nine"));
  EXPECT_EQ(GroupNameAt(names, 10), std::nullopt);
  // A default list has length 0, so even 0 is outside.
  EXPECT_EQ(GroupNameAt(GroupNamesList{}, 0), std::nullopt);
}

}  // namespace
}  // namespace groups
