/*
 * Finds an item's group and builds the texts of the type and group name columns. LookUpGroup turns
 * a name into a group number, its reverse and a group name; TypeText and GroupNameText take these
 * as arguments and do no lookup themselves. Attribute letters come first, and the group is shown
 * only when there are none.
 */
#include "columns/type_text.h"

#include <algorithm>
#include <limits>

#include "KalimoProcs/file_attributes.h"
#include "KalimoProcs/locale_text.h"
#include "columns/file_name.h"

namespace columns {
namespace {

// For "name." the dot is the last character, and substr at the very end gives an empty view.
text::TextView Extension(text::TextView name) {
  size_t dot = ExtensionDot(name);
  return dot == text::TextView::npos ? text::TextView() : name.substr(dot + 1);
}

// The caller subtracts in 64 bits, so the difference cannot overflow before it is clamped: 100
// minus -2147483648 is 2147483748 and becomes 2147483647.
int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

GroupResult LookUpGroup(text::TextView name, bool isFolder, const groups::GroupTables& t) {
  GroupResult r;
  if (isFolder) {
    r.groupNum = groups::FindGroup(name, t.folderNames, t.folderNamesIndex, t.MiddleGroupNum);
  } else {
    r.groupNum = groups::FindGroup(name, t.fileNames, t.fileNamesIndex, t.MiddleGroupNum);
    // MiddleGroupNum doubles as "not found", so a full name listed under that very number goes on
    // to the extension as well.
    if (r.groupNum == t.MiddleGroupNum && !t.fileExtensions.empty())
      r.groupNum = groups::FindGroup(localetext::Lower(Extension(name)), t.fileExtensions, t.fileExtensionsIndex,
                                     t.MiddleGroupNum);
  }
  int32_t max = isFolder ? t.MaxGroupsCountDirs : t.MaxGroupsCountFiles;
  // The loader keeps numbers within 0..max; the clamp guards hand-made tables.
  r.reversedGroupNum = ClampToInt32(int64_t(max) - r.groupNum);
  if (auto found = groups::GroupNameAt(isFolder ? t.folderGroupNames : t.fileGroupNames, r.groupNum))
    r.groupName = *found;
  return r;
}

text::Text TypeText(uint32_t attributes, int32_t groupNum, text::TextView groupName,
                    const config::Settings& s, const groups::GroupTables& t) {
  // kNone has all bits set and would otherwise show every letter.
  if (attributes == attributes::kNone) attributes = 0;
  const config::TypeFieldSection& f = s.typeField;
  text::Text result;
  // The length of result cannot tell whether a letter was set, because placeholders fill it too.
  bool any = false;
  auto letter = [&](uint32_t bit, char16_t c) {
    if (attributes & bit) {
      result += c;
      any = true;
    } else {
      result += f.NoAttributeChar;
    }
  };
  if (attributes != 0) {
    letter(attributes::kReadOnly, u'r');
    if (!f.DontShowAttrArchive) letter(attributes::kArchive, u'a');
    letter(attributes::kHidden, u'h');
    letter(attributes::kSystem, u's');
  }
  if (!any) result.clear();  // a row of placeholders alone is never shown

  if (result.empty() && f.GroupedShowMode > 0 && groupNum != t.MiddleGroupNum) {
    if (f.GroupedShowMode == 2) {
      if (groupNum >= 1 && groupName != kNoGroupName) result = groupName;
    } else if (f.GroupedShowMode == 1) {
      // Group 0, from an item that was not looked up, is below the middle and gets the raised
      // marker.
      result = groupNum < t.MiddleGroupNum ? f.GroupedStrRaised : f.GroupedStrLowered;
    }
  }
  return result;
}

text::Text GroupNameText(text::TextView groupName) {
  return groupName == kNoGroupName ? text::Text() : text::Text(groupName);
}

}  // namespace columns
