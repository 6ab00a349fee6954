// The group sections of the settings file as a load reads them: keys,
// first occurrences, quoting and the bounds, handed to the group builder.
#include <gtest/gtest.h>

#include <string>

#include "config/ini_document.h"
#include "config/settings_loader.h"

namespace config {
namespace {

// Gives the entries in table order as name/group plus a blank, with a star after the name where
// Exact is false, so one string comparison checks order, spelling, kind of match and group number
// together.
std::string Show(const groups::GroupMemberTable& table) {
  std::string s;
  for (const auto& r : table)
    s += text::ToUtf8(r.Name) + (r.Exact ? "" : "*") + "/" + std::to_string(r.GroupNum) + " ";
  return s;
}

// The group tables a load of `ini` builds: the loader reads the sections and
// hands them to the group builder.
groups::GroupTables Build(const std::string& ini) { return LoadSettings(ParseIni(ini)).groups; }

TEST(BuildGroupTables, NoSectionsGiveEmptyTablesAndDefaults) {
  groups::GroupTables t = Build("");
  EXPECT_TRUE(t.fileNames.empty() && t.fileExtensions.empty() && t.folderNames.empty());
  EXPECT_EQ(t.fileGroupNames.length, 0);
  EXPECT_EQ(t.folderGroupNames.length, 0);
  EXPECT_EQ(t.MiddleGroupNum, 50);
  EXPECT_EQ(t.MaxGroupsCountFiles, 100);
  EXPECT_EQ(t.MaxGroupsCountDirs, 100);
  EXPECT_FALSE(t.AddGroupNumberToName);
}

TEST(BuildGroupTables, BuiltInGroups) {
  groups::GroupTables t = Build(
      "[FileGroups]\r\nMaxGroupsCount=100\r\nMiddleGroupNum=50\r\n01=ext1, ext2, ext3\r\n"
      "01_name=Test file group\r\n\r\n[DirGroups]\r\nMaxGroupsCount=100\r\n01=Folder_name_1; Folder_name_2\r\n");
  // Lists are split at semicolons, not at commas: the file list stays one entry with its inner
  // blanks, while the folder list becomes two lower-cased ones.
  EXPECT_EQ(Show(t.fileNames), "ext1, ext2, ext3/1 ");
  EXPECT_EQ(Show(t.folderNames), "folder_name_1/1 folder_name_2/1 ");
  // The length is the highest listed group plus one, so that a group number can serve as the
  // position; MaxGroupsCount=100 does not enlarge it.
  EXPECT_EQ(t.fileGroupNames.length, 2);
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 1), Text(u"Test file group"));
  EXPECT_EQ(t.folderGroupNames.length, 2);
  EXPECT_EQ(groups::GroupNameAt(t.folderGroupNames, 1), Text());
}

TEST(BuildGroupTables, KeysNamesAndBounds) {
  groups::GroupTables t = Build(
      "[FileGroups]\r\n"
      "MaxGroupsCount=10\r\n"  // raised to MiddleGroupNum
      "MiddleGroupNum=60\r\n"
      "1=.one\r\n001=.zero-one\r\n"  // not the spelling of group 1
      "03=.three\r\n03=.ignored\r\n"  // first occurrence wins
      "07=.seven\r\n"                 // no name: empty
      "08_name=Eight\r\n"             // no list: not read
      "09=\r\n09_name=Nine\r\n"       // empty list: no group
      "60=.sixty\r\n61=.sixty-one\r\n"
      "[DirGroups]\r\nMaxGroupsCount=100\r\n100=hundred\r\n101=hundred-one\r\n"
      "[FileGroups]\r\n04=.second-section\r\n");
  // MaxGroupsCount=10 is below the border of 60 and is raised to it, which is why group 60 is read
  // and group 61 is dropped.
  EXPECT_EQ(t.MiddleGroupNum, 60);
  EXPECT_EQ(t.MaxGroupsCountFiles, 60);
  // The dot that marks an extension is gone, and the order is by name, not by group number.
  EXPECT_EQ(Show(t.fileExtensions), "seven/7 sixty/60 three/3 ");
  EXPECT_EQ(t.fileGroupNames.length, 61);
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 7), Text());
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 8), Text());
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 60), Text());
  // Inside the length a group without a name gives an empty text; beyond it there is no value at
  // all.
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 61), std::nullopt);
  EXPECT_EQ(Show(t.folderNames), "hundred/100 ");
  EXPECT_EQ(t.folderGroupNames.length, 101);
}

TEST(BuildGroupTables, AddGroupNumberToNameServesBothSections) {
  groups::GroupTables t = Build(
      "[FileGroups]\r\nAddGroupNumberToName=1\r\n07=.seven\r\n12=.twelve\r\n12_name=Docs\r\n"
      "[DirGroups]\r\n05=src\r\n05_name=Sources\r\n");
  EXPECT_TRUE(t.AddGroupNumberToName);
  // The number is written with two digits, and the blank after it appears only when a name
  // follows.
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 7), Text(u"07"));
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 12), Text(u"12 Docs"));
  EXPECT_EQ(groups::GroupNameAt(t.folderGroupNames, 5), Text(u"05 Sources"));
}

TEST(BuildGroupTables, HugeMaximumCostsOnlyTheListedGroups) {
  groups::GroupTables t = Build(
      "[FileGroups]\r\nMaxGroupsCount=2147483647\r\n2147483647=.last\r\n2147483647_name=Last\r\n"
      "2147483648=.beyond\r\n");
  EXPECT_EQ(Show(t.fileExtensions), "last/2147483647 ");
  // The length is 2147483647 + 1, which no longer fits in an int32_t; the single stored entry
  // shows that the gaps take no space.
  EXPECT_EQ(t.fileGroupNames.length, 2147483648LL);
  EXPECT_EQ(t.fileGroupNames.entries.size(), 1u);
  EXPECT_EQ(groups::GroupNameAt(t.fileGroupNames, 2147483647), Text(u"Last"));
  EXPECT_EQ(groups::FindGroup(u"last", t.fileExtensions, t.MiddleGroupNum), 2147483647);
}

TEST(BuildGroupTables, NegativeBorderCountsAsUnreadable) {
  groups::GroupTables t = Build("[FileGroups]\r\nMiddleGroupNum=-5\r\nMaxGroupsCount=-10\r\n[DirGroups]\r\nMaxGroupsCount=3\r\n");
  EXPECT_EQ(t.MiddleGroupNum, 50);
  // The border falls back to 50 first, then both maxima, -10 and 3, are raised to it.
  EXPECT_EQ(t.MaxGroupsCountFiles, 50);
  EXPECT_EQ(t.MaxGroupsCountDirs, 50);
}

}  // namespace
}  // namespace config
