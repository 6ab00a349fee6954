#pragma once
// Where a file name's extension starts: at its last ".", unless that dot
// leads the name (".profile" has none).
#include "KalimoProcs/text.h"

namespace columns {

// Index of the dot before the extension, or npos for a name without one.
inline size_t ExtensionDot(text::TextView name) {
  size_t dot = name.rfind(u'.');
  return dot == 0 ? text::TextView::npos : dot;
}

}  // namespace columns
