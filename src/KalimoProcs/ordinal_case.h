#pragma once
// Names compared as the file system compares them: unit by unit, ignoring
// letter case only (each unit mapped to upper case by the system's table).
// No linguistic rule takes part: "ß" is not "ss", and a soft hyphen is a
// character like any other. On Windows this is CompareStringOrdinal; natively
// a stand-in maps ASCII, Latin-1 and Cyrillic letters.
#include "KalimoProcs/text.h"

namespace ordinalcase {

bool Equal(text::TextView a, text::TextView b);

}  // namespace ordinalcase
