#include <windows.h>

#include "KalimoProcs/ordinal_case.h"
#include "KalimoProcs/wide_win.h"

namespace ordinalcase {

bool Equal(text::TextView a, text::TextView b) {
  // Upper-casing maps one unit to one unit, so texts of different lengths
  // never compare equal; asking the system for them would be wasted.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CompareStringOrdinal(wide::W(a), int(a.size()), wide::W(b), int(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace ordinalcase
