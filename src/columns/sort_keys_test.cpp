/*
 * Checks the sort keys of the age and type columns and the two steps that feed them. The fixture
 * helpers run the whole chain for one item: attribute levels for the column's field, the name
 * prepared for sorting, then the key built from group, level and date or name. Their tests change
 * the shared settings step by step, so later expectations in a test rest on the earlier changes.
 * The last two tests call the level and name functions alone, with new settings for each row.
 */
#include "columns/sort_keys.h"

#include <gtest/gtest.h>

#include "KalimoProcs/file_attributes.h"

#include "plugin/host_interface.h"

namespace columns {
namespace {

using plugin::kFieldAgeSort;
using plugin::kFieldTypeSort;

// 2024-01-31 13:45:00 local time.
constexpr daystamp::DayStamp kDate = 45322.0 + (13 * 3600 + 45 * 60) / 86400.0;
using attributes::kArchive;
using attributes::kDirectory;
using attributes::kHidden;
using attributes::kReadOnly;
using attributes::kSystem;

struct Item {
  const char16_t* name;
  bool isFolder;
  uint32_t attributes;
  int32_t groupNum;          // as the lookup answers with MaxGroupsCount 100 and MiddleGroupNum 50
  // 100 minus groupNum, so group 5 becomes 95 and the middle group 50 stays 50.
  int32_t reversedGroupNum;
};

constexpr Item kReadme{u"readme.txt", false, kArchive, 5, 95};
constexpr Item kSrc{u"src", true, kDirectory, 3, 97};
constexpr Item kNotes{u"notes.txt", false, kHidden, 50, 50};
constexpr Item kBuild{u"_build.log", false, kArchive, 50, 50};

struct SortKeysTest : testing::Test {
  config::Settings settings;
  patterns::FormatSettings fs;

  // Asks for the levels of the type field and uses only the type level; the switches of the age
  // field play no part here.
  text::Text TypeKey(const Item& i) {
    int level = ComputeAttributeLevels(kFieldTypeSort, i.attributes, i.isFolder, settings).type;
    return TypeSortKey(i.groupNum, level, SortName(i.name, i.isFolder, settings), i.isFolder, settings);
  }
  // Takes the reversed group number, unlike TypeKey, and the age level, which AgeField_ReverseSort
  // turns around.
  text::Text AgeKey(const Item& i) {
    int level = ComputeAttributeLevels(kFieldAgeSort, i.attributes, i.isFolder, settings).age;
    return AgeSortKey(i.reversedGroupNum, level, kDate, SortName(i.name, i.isFolder, settings), i.isFolder,
                      settings, fs);
  }
};

// By default files put the level first and folders the group: readme.txt gives "2", a blank, "05",
// then "_readme", while src starts with "03". The hidden notes.txt has level 3 in the type key but
// 1 in the age key, because the age order is reversed by default.
TEST_F(SortKeysTest, DefaultSettings) {
  struct Case {
    const Item& item;
    const char16_t* typeKey;
    const char16_t* ageKey;
  } cases[] = {
      {kReadme, u"2 05_readme", u"2 95 2024.01.31 13:45:00"},
      {kSrc, u"03 2_src", u"97 2 2024.01.31 13:45:00"},
      {kNotes, u"3 50_notes", u"1 50 2024.01.31 13:45:00"},
      {kBuild, u"2 50_-build", u"2 50 2024.01.31 13:45:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.item.name));
    EXPECT_EQ(TypeKey(c.item), c.typeKey);
    EXPECT_EQ(AgeKey(c.item), c.ageKey);
  }
}

TEST_F(SortKeysTest, EmptyPartsAreTrimmedAway) {
  // Without a group lookup the pipeline passes group 0.
  Item noGroup = kReadme;
  // TypeKey does not read reversedGroupNum, so clearing groupNum is enough.
  noGroup.groupNum = 0;
  EXPECT_EQ(TypeKey(noGroup), u"2_readme");
  // Level 0 adds no text, so with no group either the key begins at the "_" before the name.
  settings.typeSort.TypeField_SortByAttrEnabled = false;
  EXPECT_EQ(TypeKey(noGroup), u"_readme");
  EXPECT_EQ(TypeKey(kSrc), u"03_src");  // group first, no level: the trailing blank goes
  settings.typeSort.TypeField_AddFileNameForSort = false;
  EXPECT_EQ(TypeKey(noGroup), u"");
}

// The priority switches belong to the type settings but order the parts of both keys.
TEST_F(SortKeysTest, GroupPriorityForFiles) {
  settings.typeSort.GroupsSortPriorityForFiles = true;
  EXPECT_EQ(TypeKey(kReadme), u"05 2_readme");
  EXPECT_EQ(AgeKey(kReadme), u"95 2 2024.01.31 13:45:00");
  settings.typeSort.GroupsSortPriorityForDirs = false;
  EXPECT_EQ(TypeKey(kSrc), u"2 03_src");
}

TEST_F(SortKeysTest, FoldersWithoutTime) {
  // A folder's age key falls back to the name once the time is off, and keeps only group and level
  // when the name is off too.
  settings.ageSort.AgeField_SortDirsByTime = false;
  EXPECT_EQ(AgeKey(kSrc), u"97 2_src");
  EXPECT_EQ(AgeKey(kReadme), u"2 95 2024.01.31 13:45:00");  // a file's key never carries its name
  settings.ageSort.AgeField_AddFileNameForSort = false;
  EXPECT_EQ(AgeKey(kSrc), u"97 2");
}

TEST(AttributeLevels, MasksSwitchesAndReverse) {
  struct Case {
    const char* name;
    // Changes the default settings for one row; null leaves them as they are.
    void (*tweak)(config::Settings&);
    int field;
    uint32_t attributes;
    bool isFolder;
    // Both levels are checked whichever field is asked for, since one call fills both. When the
    // field's own switches are off, both stay 0.
    int type, age;
  } cases[] = {
      {"plain file", nullptr, kFieldTypeSort, kArchive, false, 2, 2},
      {"hidden file, reversed age", nullptr, kFieldAgeSort, kHidden, false, 3, 1},
      {"hidden file, age not reversed", [](config::Settings& s) { s.ageSort.AgeField_ReverseSort = false; },
       kFieldAgeSort, kHidden, false, 3, 3},
      {"raised file", [](config::Settings& s) { s.typeSort.RiseFilesAttr = kReadOnly; }, kFieldTypeSort,
       kReadOnly, false, 1, 3},
      {"raised file, age not reversed",
       [](config::Settings& s) {
         s.typeSort.RiseFilesAttr = kReadOnly;
         s.ageSort.AgeField_ReverseSort = false;
       },
       kFieldAgeSort, kReadOnly, false, 1, 1},
      {"both masks: lowered wins",
       [](config::Settings& s) {
         // Hidden is in both masks, and the lowering mask is tested first, so the type level is 3
         // and not 1.
         s.typeSort.LowerFilesAttr = kHidden | kSystem;
         s.typeSort.RiseFilesAttr = kHidden;
       },
       kFieldTypeSort, kHidden, false, 3, 1},
      {"system file with LowerFilesAttr 6", [](config::Settings& s) { s.typeSort.LowerFilesAttr = 6; },
       kFieldTypeSort, kSystem, false, 3, 1},
      {"folders use the folder masks", [](config::Settings& s) { s.typeSort.LowerFilesAttr = kDirectory; },
       kFieldTypeSort, kDirectory, true, 2, 2},
      {"hidden folder", nullptr, kFieldTypeSort, kDirectory | kHidden, true, 3, 1},
      {"type attributes off", [](config::Settings& s) { s.typeSort.TypeField_SortByAttrEnabled = false; },
       kFieldTypeSort, kHidden, false, 0, 0},
      {"age attributes off leaves field 4", [](config::Settings& s) { s.ageSort.AgeField_SortByAttrEnabled = false; },
       kFieldTypeSort, kHidden, false, 3, 1},
      {"age attributes off", [](config::Settings& s) { s.ageSort.AgeField_SortByAttrEnabled = false; },
       kFieldAgeSort, kHidden, false, 0, 0},
      {"type folders off", [](config::Settings& s) { s.typeSort.TypeField_SortDirsByAttr = false; },
       kFieldTypeSort, kDirectory, true, 0, 0},
      {"type folders off leaves files", [](config::Settings& s) { s.typeSort.TypeField_SortDirsByAttr = false; },
       kFieldTypeSort, kArchive, false, 2, 2},
      {"age folders off", [](config::Settings& s) { s.ageSort.AgeField_SortDirsByAttr = false; }, kFieldAgeSort,
       kDirectory, true, 0, 0},
      {"other field", nullptr, 3, kHidden, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so no tweak carries over.
    config::Settings s;
    if (c.tweak) c.tweak(s);
    AttributeLevels l = ComputeAttributeLevels(c.field, c.attributes, c.isFolder, s);
    EXPECT_EQ(l.type, c.type);
    EXPECT_EQ(l.age, c.age);
  }
}

// Only files lose an extension, from the last dot on: "a.b.c" becomes "a.b", but the folder "a.b"
// stays whole. In "._x" the dot leads the name, so nothing is cut, and the underscore stays
// because it is not the first character.
TEST(SortName, ExtensionsAndUnderscore) {
  struct Case {
    const char16_t* name;
    bool isFolder;
    bool hack;
    const char16_t* sortName;
  } cases[] = {
      {u"readme.txt", false, true, u"readme"}, {u".profile", false, true, u".profile"},
      {u"a.b.c", false, true, u"a.b"},         {u"name.", false, true, u"name"},
      {u"Makefile", false, true, u"Makefile"}, {u"a.b", true, true, u"a.b"},
      {u"_build.log", false, true, u"-build"}, {u"_build.log", false, false, u"_build"},
      {u"_", true, true, u"-"},                {u"", false, true, u""},
      {u"._x", false, true, u"._x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.name));
    config::Settings s;
    s.typeSort.UnderscoreRiseHack = c.hack;
    EXPECT_EQ(SortName(c.name, c.isFolder, s), c.sortName);
  }
}

}  // namespace
}  // namespace columns
