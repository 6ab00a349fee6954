#include "columns/sort_keys.h"

#include "KalimoProcs/date_pattern.h"
#include "columns/file_name.h"
#include "groups/group_tables.h"
#include "plugin/host_interface.h"

namespace columns {
namespace {

using plugin::kFieldAgeSort;
using plugin::kFieldTypeSort;

// The group part is the group's key as the settings file writes it; 0 gives
// nothing, so a key without a group has no group part.
text::Text GroupPart(int32_t n) { return n == 0 ? text::Text() : groups::GroupKey(n); }

text::Text LevelText(int level) { return level == 0 ? text::Text() : text::Decimal(level); }

bool GroupFirst(bool isFolder, const config::Settings& s) {
  return isFolder ? s.typeSort.GroupsSortPriorityForDirs : s.typeSort.GroupsSortPriorityForFiles;
}

// Group and level in priority order, a blank between them when both are
// there; `room` more units are reserved for what the caller appends. Both
// parts are digits (short enough to need no allocation of their own), so
// the key is built in one.
text::Text JoinGroupAndLevel(int32_t groupNum, int level, bool isFolder, const config::Settings& s, size_t room) {
  const text::Text g = GroupPart(groupNum);
  const text::Text a = LevelText(level);
  const text::Text& first = GroupFirst(isFolder, s) ? g : a;
  const text::Text& second = GroupFirst(isFolder, s) ? a : g;
  text::Text key;
  key.reserve(first.size() + 1 + second.size() + room);
  key += first;
  if (!first.empty() && !second.empty()) key += u' ';
  key += second;
  return key;
}

}  // namespace

AttributeLevels ComputeAttributeLevels(int field, uint32_t attributes, bool isFolder,
                                       const config::Settings& s) {
  AttributeLevels levels;
  bool typeField = field == kFieldTypeSort;
  bool ageField = field == kFieldAgeSort;
  bool enabled = (typeField && s.typeSort.TypeField_SortByAttrEnabled) ||
                 (ageField && s.ageSort.AgeField_SortByAttrEnabled);
  if (isFolder)
    enabled = enabled && ((typeField && s.typeSort.TypeField_SortDirsByAttr) ||
                          (ageField && s.ageSort.AgeField_SortDirsByAttr));
  if (!enabled) return levels;

  uint32_t lower = isFolder ? s.typeSort.LowerFoldersAttr : s.typeSort.LowerFilesAttr;
  uint32_t rise = isFolder ? s.typeSort.RiseFoldersAttr : s.typeSort.RiseFilesAttr;
  bool reverse = s.ageSort.AgeField_ReverseSort;
  if (attributes & lower) {  // tested first: matching both masks lowers
    levels.type = 3;
    levels.age = reverse ? 1 : 3;
  } else if (attributes & rise) {
    levels.type = 1;
    levels.age = reverse ? 3 : 1;
  } else {
    levels.type = 2;
    levels.age = 2;
  }
  return levels;
}

text::Text SortName(text::TextView name, bool isFolder, const config::Settings& s) {
  text::Text result(name);
  if (!isFolder) {
    size_t dot = ExtensionDot(name);
    if (dot != text::TextView::npos) result.resize(dot);
  }
  if (s.typeSort.UnderscoreRiseHack && !result.empty() && result.front() == u'_') result.front() = u'-';
  return result;
}

text::Text TypeSortKey(int32_t groupNum, int typeLevel, text::TextView sortName, bool isFolder,
                       const config::Settings& s) {
  const bool withName = s.typeSort.TypeField_AddFileNameForSort;
  text::Text key = JoinGroupAndLevel(groupNum, typeLevel, isFolder, s, withName ? 1 + sortName.size() : 0);
  if (withName) {
    key += u'_';
    key += sortName;
  }
  return key;
}

text::Text AgeSortKey(int32_t reversedGroupNum, int ageLevel, daystamp::DayStamp itemTime,
                      text::TextView sortName, bool isFolder, const config::Settings& s,
                      const patterns::FormatSettings& fs) {
  const bool withTime = !isFolder || s.ageSort.AgeField_SortDirsByTime;
  const bool withName = !withTime && s.ageSort.AgeField_AddFileNameForSort;
  constexpr size_t kTimeRoom = 24;  // a blank and the sortable date and time
  text::Text key = JoinGroupAndLevel(reversedGroupNum, ageLevel, isFolder, s,
                                     withTime ? kTimeRoom : withName ? 1 + sortName.size() : 0);
  if (withTime) {
    key += u' ';
    key += patterns::FormatSortableDateTime(itemTime, fs);
  } else if (withName) {
    key += u'_';
    key += sortName;
  }
  return key;
}

}  // namespace columns
