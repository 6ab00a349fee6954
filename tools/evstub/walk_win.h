#pragma once
// Builds the index from the disk: every file and folder below each root.
#include <string>
#include <vector>

#include "index.h"

namespace evstub {

// Roots may be relative; they are indexed under their full path. A root that
// cannot be read is reported in `problems` and skipped. Reparse points are
// listed but not entered, so a junction loop cannot run the walk forever.
Index WalkRoots(const std::vector<std::u16string>& roots, std::vector<std::string>& problems);

}  // namespace evstub
