/*
 * Checks the group lookup and the texts of the type and group name columns. The fixture fills one
 * set of tables through the group list parser, sorts them and adds the group names by hand;
 * lookups then run against these tables. The type text test passes group number and name directly,
 * so its rows need not agree with the tables.
 */
#include "columns/type_text.h"

#include <gtest/gtest.h>

#include "KalimoProcs/file_attributes.h"

namespace columns {
namespace {

using attributes::kArchive;
using attributes::kDirectory;
using attributes::kHidden;
using attributes::kReadOnly;
using attributes::kSystem;

struct GroupFixture : testing::Test {
  groups::GroupTables t;
  void SetUp() override {
    using groups::GroupKind;
    groups::ParseGroupList(u".gz", 2, GroupKind::Files, t);
    // An entry with a leading dot is an extension. The lookup of "notes.Txt" below shows that the
    // case and the trailing dot of ".TXT." do not matter.
    groups::ParseGroupList(u".doc; .TXT.; .profile", 3, GroupKind::Files, t);
    groups::ParseGroupList(u"Readme*; Makefile", 5, GroupKind::Files, t);
    groups::ParseGroupList(u"archive.tar.gz", 8, GroupKind::Files, t);
    groups::ParseGroupList(u".bak", 70, GroupKind::Files, t);
    groups::ParseGroupList(u"src; build*", 3, GroupKind::Folders, t);
    // Sorting waits until every list is parsed, because lists of one kind add to the same tables.
    groups::SortGroupTable(t.fileNames);
    groups::SortGroupTable(t.fileExtensions);
    groups::SortGroupTable(t.folderNames);
    t.fileGroupNames.entries = {{2, u"Packed"}, {3, u"Docs"}, {5, u""}, {8, u"Tarballs"}, {70, u"Backups"}};
    // One more than the highest group number, 70. A number below the length but without an entry,
    // such as 50, has an empty name; from the length on there is no name at all and "@" stays.
    t.fileGroupNames.length = 71;
    t.folderGroupNames.entries = {{3, u"Sources"}};
    t.folderGroupNames.length = 4;
  }
};

// The full name goes before the extension: Archive.TAR.GZ is in group 8, while Other.TAR.GZ falls
// through to ".gz" and group 2. "Makefile" has no wildcard, so makefile.am does not match it. The
// reversed number is 100 minus the group.
TEST_F(GroupFixture, LookUpGroup) {
  struct Case {
    const char16_t* name;
    bool isFolder;
    int32_t group, reversed;
    const char16_t* groupName;
  } cases[] = {
      {u"Archive.TAR.GZ", false, 8, 92, u"Tarballs"},  // full name first
      {u"Other.TAR.GZ", false, 2, 98, u"Packed"},      // then the extension after the last dot
      {u"notes.Txt", false, 3, 97, u"Docs"},
      {u"README.md", false, 5, 95, u""},  // a group without a name has an empty name
      {u"makefile", false, 5, 95, u""},
      {u"makefile.am", false, 50, 50, u""},  // no group: entry 50 of the names list
      {u".profile", false, 50, 50, u""},     // no extension: the empty text finds nothing
      {u"x.profile", false, 3, 97, u"Docs"},
      {u"name.", false, 50, 50, u""},
      {u"old.bak", false, 70, 30, u"Backups"},
      {u"SRC", true, 3, 97, u"Sources"},
      {u"builds", true, 3, 97, u"Sources"},
      {u"notes.txt", true, 50, 50, u"@"},  // folders match by name only; list shorter than 50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.name));
    GroupResult r = LookUpGroup(c.name, c.isFolder, t);
    EXPECT_EQ(r.groupNum, c.group);
    EXPECT_EQ(r.reversedGroupNum, c.reversed);
    EXPECT_EQ(r.groupName, c.groupName);
  }
}

TEST_F(GroupFixture, GroupNumberEqualToTheListLengthHasNoName) {
  // Valid numbers now end at 69, so group 70 is the first one outside. Its entry is the last in
  // the list and goes too.
  t.fileGroupNames.length = 70;
  t.fileGroupNames.entries.pop_back();
  EXPECT_EQ(LookUpGroup(u"old.bak", false, t).groupName, u"@");
  // The same border for an item in no group: 50 is outside a list of length 50, though a length of
  // 71 gave it an empty name.
  t.fileGroupNames.length = 50;
  EXPECT_EQ(LookUpGroup(u"plain", false, t).groupName, u"@");
}

TEST_F(GroupFixture, NoTablesAnswerTheBorder) {
  // Default tables have middle group 50 and a maximum of 100, so the reversed number is 50 as
  // well.
  groups::GroupTables empty;
  GroupResult r = LookUpGroup(u"readme.txt", false, empty);
  EXPECT_EQ(r.groupNum, 50);
  EXPECT_EQ(r.reversedGroupNum, 50);
  EXPECT_EQ(r.groupName, u"@");
}

// The defaults hide the archive letter and its placeholder, leaving three places: read-only with
// archive gives "r" and two dashes. An item with archive alone therefore has no letters and falls
// to the group marker, which is a dot and two blanks below group 50 and empty above it.
TEST_F(GroupFixture, TypeText) {
  struct Case {
    const char* name;
    void (*tweak)(config::Settings&);
    uint32_t attributes;
    int32_t group;
    // Only mode 2 reads this name. "X" with group 0 shows that a name without a group number of at
    // least 1 is not used.
    const char16_t* groupName;
    const char16_t* text;
  } cases[] = {
      {"read-only and archive", nullptr, kReadOnly | kArchive, 50, u"", u"r\u2013\u2013"},
      {"hidden folder", nullptr, kDirectory | kHidden, 50, u"@", u"\u2013h\u2013"},
      {"read-only, hidden, system", nullptr, kReadOnly | kHidden | kSystem, 5, u"", u"rhs"},
      {"archive only, group 5", nullptr, kArchive, 5, u"", u"\u00b7  "},
      {"archive only, group 70", nullptr, kArchive, 70, u"Backups", u""},
      {"archive only, no group", nullptr, kArchive, 50, u"", u""},
      {"no attributes, group 5", nullptr, 0, 5, u"", u"\u00b7  "},
      {"no lookup ran (group 0)", nullptr, kArchive, 0, u"@", u"\u00b7  "},
      {"unreadable attributes count as none", nullptr, 0xFFFFFFFF, 50, u"", u""},
      {"unreadable attributes, group 5", nullptr, 0xFFFFFFFF, 5, u"", u"\u00b7  "},
      {"archive shown", [](config::Settings& s) { s.typeField.DontShowAttrArchive = false; }, kArchive, 50, u"",
       u"\u2013a\u2013\u2013"},
      {"blank placeholder", [](config::Settings& s) { s.typeField.NoAttributeChar = u" "; }, kReadOnly, 50, u"",
       u"r  "},
      {"placeholder outside the BMP stays whole",
       [](config::Settings& s) { s.typeField.NoAttributeChar = u"\U0001F4C1"; }, kHidden, 50, u"",
       u"\U0001F4C1h\U0001F4C1"},
      {"lowered marker", [](config::Settings& s) { s.typeField.GroupedStrLowered = u"v"; }, kArchive, 70,
       u"Backups", u"v"},
      {"mode 2: group name", [](config::Settings& s) { s.typeField.GroupedShowMode = 2; }, kArchive, 3, u"Docs",
       u"Docs"},
      {"mode 2: group without a name", [](config::Settings& s) { s.typeField.GroupedShowMode = 2; }, kArchive, 5,
       u"@", u""},
      {"mode 2: no lookup ran", [](config::Settings& s) { s.typeField.GroupedShowMode = 2; }, kArchive, 0, u"X",
       u""},
      {"mode 2: letters win", [](config::Settings& s) { s.typeField.GroupedShowMode = 2; }, kHidden, 3, u"Docs",
       u"\u2013h\u2013"},
      {"mode 0", [](config::Settings& s) { s.typeField.GroupedShowMode = 0; }, kArchive, 5, u"", u""},
      {"mode 3", [](config::Settings& s) { s.typeField.GroupedShowMode = 3; }, kArchive, 5, u"Docs", u""},
      {"negative mode", [](config::Settings& s) { s.typeField.GroupedShowMode = -1; }, kArchive, 5, u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Settings s;
    if (c.tweak) c.tweak(s);
    // The tables serve only for their middle group number here.
    EXPECT_EQ(TypeText(c.attributes, c.group, c.groupName, s, t), c.text);
  }
}

TEST(GroupNameText, PlaceholderShowsNothing) {
  EXPECT_EQ(GroupNameText(u"@"), u"");
  EXPECT_EQ(GroupNameText(u""), u"");
  EXPECT_EQ(GroupNameText(u"Docs"), u"Docs");
  // Digits at the start are part of the name and stay.
  EXPECT_EQ(GroupNameText(u"07 Docs"), u"07 Docs");
}

}  // namespace
}  // namespace columns
