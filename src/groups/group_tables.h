#pragma once
// File and folder groups: the sorted tables built from [FileGroups] and
// [DirGroups] at every settings load, and the lookup of a name in them.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "KalimoProcs/text.h"
#include "config/ini_document.h"

namespace groups {

using text::Text;
using text::TextView;

struct TGroupRecord {
  Text Name;      // lower-cased member, without "*..." and a final "."
  bool Exact;     // false: a prefix member (written with "*")
  int32_t GroupNum;
};

using TArrayOfGroupNames = std::vector<TGroupRecord>;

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

struct GroupTables {
  TArrayOfGroupNames fileNames;       // whole-name members of [FileGroups]
  TArrayOfGroupNames fileExtensions;  // ".ext" members of [FileGroups], without the dot
  TArrayOfGroupNames folderNames;     // members of [DirGroups]
  GroupNamesList fileGroupNames;
  GroupNamesList folderGroupNames;
  int32_t MiddleGroupNum = 50;
  int32_t MaxGroupsCountFiles = 100;
  int32_t MaxGroupsCountDirs = 100;
  bool AddGroupNumberToName = false;
};

// Builds every table from the cached reader of a load. Only keys present in
// the sections are visited, so the cost follows the file, not MaxGroupsCount.
GroupTables BuildGroupTables(const config::IniDocument& ini);

enum class GroupKind { Files, Folders };
// Appends the members of one list to the tables of its kind (unsorted).
void ParseGroupList(TextView list, int32_t groupNum, GroupKind kind, GroupTables& tables);

// Stable sort by Name under the user's locale collation, case taken into account.
void SortGroupTable(TArrayOfGroupNames& table);

// Binary search with the final extra comparison; answers fallback when nothing matches.
int32_t FindGroup(TextView key, const TArrayOfGroupNames& table, int32_t fallback);

}  // namespace groups
