#pragma once
// Keys of the "Age Sort" (field 2) and "Type Sort" (field 4) columns: group
// part, attribute level, then the item's date or name, so that sorting by the
// key's text orders a list by group, raised or lowered attributes, and the rest.
#include <cstdint>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/format_settings.h"
#include "KalimoProcs/text.h"
#include "config/settings.h"

namespace columns {

// Levels 1 (raised), 2 (plain), 3 (lowered); 0 when not computed.
struct AttributeLevels {
  int type = 0;
  int age = 0;
};

// Levels for field 2 or 4; any other field gets none.
AttributeLevels ComputeAttributeLevels(int field, uint32_t attributes, bool isFolder,
                                       const config::Settings& settings);

// Name without its extension for files (a leading dot is no extension), with
// a leading "_" turned into "-" under UnderscoreRiseHack.
text::Text SortName(text::TextView name, bool isFolder, const config::Settings& settings);

text::Text TypeSortKey(int32_t groupNum, int typeLevel, text::TextView sortName, bool isFolder,
                       const config::Settings& settings);

text::Text AgeSortKey(int32_t reversedGroupNum, int ageLevel, daystamp::DayStamp itemTime,
                      text::TextView sortName, bool isFolder, const config::Settings& settings,
                      const patterns::FormatSettings& fs = patterns::UserFormatSettings());

}  // namespace columns
