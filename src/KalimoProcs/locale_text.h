#pragma once
// Case rules and collation of the user's locale. On Windows these come from
// the system; natively a plain stand-in (Unicode code order, ASCII and Latin-1
// case folding) keeps platform-free tests running.
#include <optional>
#include <string>

#include "KalimoProcs/text.h"

namespace localetext {

// <0, 0 or >0 like a comparison function.
int Compare(text::TextView a, text::TextView b, bool ignoreCase);
text::Text Lower(text::TextView s);
// The collation's key of `s`: two keys compared byte by byte (as std::string
// compares) order as Compare(a, b, ignoreCase) does. nullopt when the system
// cannot make one.
std::optional<std::string> SortKey(text::TextView s, bool ignoreCase = false);

}  // namespace localetext
