#pragma once
// The group lookup of an item, the "Type" column (field 3: attribute letters
// or a group marker) and the "Group Name" column (field 5).
#include <cstdint>

#include "KalimoProcs/text.h"
#include "config/settings.h"
#include "groups/group_tables.h"

namespace columns {

// Group name of an item whose group has no names-list entry.
inline constexpr char16_t kNoGroupName[] = u"@";

struct GroupResult {
  int32_t groupNum = 0;          // MiddleGroupNum when the item is in no group
  int32_t reversedGroupNum = 0;  // MaxGroupsCount of the item's kind minus groupNum
  text::Text groupName = kNoGroupName;
};

// Files: by full name, then by lower-cased extension; folders: by name.
GroupResult LookUpGroup(text::TextView name, bool isFolder, const groups::GroupTables& tables);

// Attribute letters r, a, h, s (placeholders for unset ones), or, for an item
// without letters, GroupedShowMode's marker or group name. Attributes
// 0xFFFFFFFF (unreadable) count as none.
text::Text TypeText(uint32_t attributes, int32_t groupNum, text::TextView groupName,
                    const config::Settings& settings, const groups::GroupTables& tables);

// The group name, or empty for the "@" placeholder.
text::Text GroupNameText(text::TextView groupName);

}  // namespace columns
