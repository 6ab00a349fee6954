#pragma once
// Case rules and collation of the user's locale. On Windows these come from
// the system; natively a plain stand-in (Unicode code order, ASCII and Latin-1
// case folding) keeps platform-free tests running.
#include "KalimoProcs/text.h"

namespace localetext {

// <0, 0 or >0 like a comparison function.
int Compare(text::TextView a, text::TextView b, bool ignoreCase);
text::Text Lower(text::TextView s);

}  // namespace localetext
