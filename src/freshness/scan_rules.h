#pragma once
// Platform-free rules of the folder tree walk: the shared file budget, the
// path exclusions, the DOS form of listing times, and the path forms that
// reach exactly the folder a walk means.
#include <cstdint>
#include <optional>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"
#include "freshness/exclude_dirs.h"

namespace freshness {

// One budget step: every file seen and every subfolder considered takes one.
// A budget below zero has no limit. The counter is shared by every level of
// one walk and stays at 0 once a step brought it there, so the levels above a
// folder that used up the budget stop at their next step as well (instead of
// counting on below zero without a limit). False: the step may not be taken
// and the level ends cut short.
bool TakeBudgetUnit(int& budget);

// Whether the lower-cased full path of a folder contains one of the path
// fragments of ExcludeDirs.
bool IsExcludedPath(const ExcludeLists& lists, text::TextView lowerPath);

// The spelling exclusions are matched against, so that the same folder
// written another way is excluded all the same: no long-path prefix, "\" for
// "/", no doubled separators (a UNC path keeps its leading pair), no trailing
// separator but a drive root's, and a bare drive ("Z:") as its root. Short
// (8.3) names need the file system: the caller expands them.
text::Text NormalisedFolderPath(text::TextView path);

// The DOS form of a local file time (100 ns ticks since 1601-01-01, local
// time) as a DayStamp: whole seconds rounded down to even ones, exactly what
// FileTimeToDosDateTime and DosTimeToDayStamp give together. Empty outside
// the years 1980 to 2107, which the DOS form cannot hold.
std::optional<daystamp::DayStamp> DosStampOfLocalTicks(int64_t localTicks);
// Whether a date lies within the years the DOS form holds. Dates outside
// them never count as a folder's newest content.
bool InDosRange(daystamp::DayStamp stamp);

// The path that reaches exactly the folder the host named (paths::ExactPath).
text::Text ExactAccessPath(text::TextView path);
// A child of a folder: `parent` + "\" + `name`, without a doubled separator
// after a drive root. A parent in the "\\?\" form passes it on; any other
// parent gets the long-path rule for the child.
text::Text ChildHostPath(text::TextView parent, text::TextView name);
text::Text ChildAccessPath(text::TextView parentAccess, text::TextView name);

}  // namespace freshness
