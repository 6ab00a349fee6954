#pragma once
// File and folder groups: the sorted tables built from [FileGroups] and
// [DirGroups] at every settings load, and the lookup of a name in them.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "KalimoProcs/text.h"

namespace groups {

using text::Text;
using text::TextView;

// One member of a group list, as the lookup compares it.
struct GroupMember {
  Text Name;      // lower-cased member, without "*..." and a final "."
  bool Exact;     // false: a prefix member (written with "*")
  int32_t GroupNum;
  // Exact members, once sorted: the name's collation key without regard to
  // case, so that a lookup compares bytes instead of asking the system at
  // every step. Empty: compare through the system.
  std::string Key = {};
};

// The members of one kind, sorted by name for the lookup.
using GroupMemberTable = std::vector<GroupMember>;

// Display names by group number: logically `length` entries, empty where a
// number has no member list or no name. Only listed numbers are stored, so a
// single group numbered near 2^31 costs one entry instead of 2^31 texts.
struct GroupNamesList {
  int64_t length = 0;                             // highest listed number + 1, 0 when none
  std::vector<std::pair<int32_t, Text>> entries;  // ascending by number
};

// Entry g of the list: nullopt when g is outside 0..length-1, an empty text
// for a number inside that range without a name.
std::optional<Text> GroupNameAt(const GroupNamesList& list, int64_t g);

// What tells, without the system's collation, that a name of printable ASCII
// matches no member of a table: such a name equals an exact member of
// printable ASCII for the locale, case ignored, only when it equals it
// ignoring ASCII case. Usable only while every exact member is printable
// ASCII; built for one sorted table.
struct PlainNameIndex {
  bool usable = false;
  size_t tableSize = 0;           // the table it was built for
  std::vector<Text> exact;        // exact members, ASCII lower case, in code order
  std::vector<Text> prefixes;     // prefix members as the table holds them
};

PlainNameIndex BuildPlainNameIndex(const GroupMemberTable& table);

struct GroupTables {
  GroupMemberTable fileNames;       // whole-name members of [FileGroups]
  GroupMemberTable fileExtensions;  // ".ext" members of [FileGroups], without the dot
  GroupMemberTable folderNames;     // members of [DirGroups]
  PlainNameIndex fileNamesIndex;
  PlainNameIndex fileExtensionsIndex;
  PlainNameIndex folderNamesIndex;
  GroupNamesList fileGroupNames;
  GroupNamesList folderGroupNames;
  int32_t MiddleGroupNum = 50;
  int32_t MaxGroupsCountFiles = 100;
  int32_t MaxGroupsCountDirs = 100;
  bool AddGroupNumberToName = false;
};

inline constexpr int32_t kDefaultMiddleGroupNum = 50;
inline constexpr int32_t kDefaultMaxGroupsCount = 100;

// One section of the settings file as the settings loader read it: every
// key's first occurrence with its value unquoted, in file order.
using NameValueList = std::vector<std::pair<Text, Text>>;

// What [FileGroups] and [DirGroups] hold, handed over by the settings loader.
struct GroupSettings {
  int32_t MiddleGroupNum = kDefaultMiddleGroupNum;
  int32_t MaxGroupsCountFiles = kDefaultMaxGroupsCount;
  int32_t MaxGroupsCountDirs = kDefaultMaxGroupsCount;
  bool AddGroupNumberToName = false;
  NameValueList fileGroups;
  NameValueList dirGroups;
};

// The key of group g as the settings file writes it: at least two digits.
Text GroupKey(int32_t g);

// Builds every table. Only keys present in the sections are visited, so the
// cost follows the file, not MaxGroupsCount. Keys compare without ASCII case,
// as the settings file's keys do.
GroupTables BuildGroupTables(const GroupSettings& settings);

enum class GroupKind { Files, Folders };
// Appends the members of one list to the tables of its kind (unsorted).
void ParseGroupList(TextView list, int32_t groupNum, GroupKind kind, GroupTables& tables);

// Stable sort by Name under the user's locale collation, case taken into account.
void SortGroupTable(GroupMemberTable& table);

// Binary search with the final extra comparison; answers fallback when nothing matches.
int32_t FindGroup(TextView key, const GroupMemberTable& table, int32_t fallback);
// The same answer; `index`, when built for `table`, answers a plain name that
// matches no member without the search.
int32_t FindGroup(TextView key, const GroupMemberTable& table, const PlainNameIndex& index, int32_t fallback);

}  // namespace groups
