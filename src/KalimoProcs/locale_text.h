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
// Compare(a, b, true) == 0, without asking the system where plain ASCII
// settles it (text::IsPrintableAscii): a comparison by the locale costs more
// than a whole request of the plugin.
inline bool EqualIgnoringCase(text::TextView a, text::TextView b) {
  if (text::EqualsAsciiNoCase(a, b)) return true;
  if (text::IsPrintableAscii(a) && text::IsPrintableAscii(b)) return false;
  return Compare(a, b, true) == 0;
}
text::Text Lower(text::TextView s);
// The collation's key of `s`: two keys compared byte by byte (as std::string
// compares) order as Compare(a, b, ignoreCase) does. nullopt when the system
// cannot make one.
std::optional<std::string> SortKey(text::TextView s, bool ignoreCase = false);

}  // namespace localetext
