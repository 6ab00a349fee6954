#pragma once
// Folders that tree scans skip, parsed from the ExcludeDirs setting at every load.
#include <vector>

#include "KalimoProcs/text.h"

namespace freshness {

struct ExcludeLists {
  std::vector<text::Text> ExcludeNames;      // lower-case folder names
  std::vector<text::Text> ExcludePathParts;  // lower-case path fragments
};

ExcludeLists ParseExcludeDirs(text::TextView value);
bool IsExcludedName(const ExcludeLists& lists, text::TextView lowerName);

}  // namespace freshness
