#include <windows.h>

#include "KalimoProcs/locale_text.h"
#include "KalimoProcs/wide_win.h"

namespace localetext {

int Compare(text::TextView a, text::TextView b, bool ignoreCase) {
  int r = CompareStringEx(LOCALE_NAME_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0,
                          wide::W(a), int(a.size()), wide::W(b), int(b.size()), nullptr, nullptr, 0);
  if (r == 0) return a.compare(b);  // the call failed: fall back to code order
  return r - CSTR_EQUAL;
}

text::Text Lower(text::TextView s) {
  if (s.empty()) return {};
  text::Text out(s);
  // Same length in and out for LCMAP_LOWERCASE; map in place.
  LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE, wide::W(s), int(s.size()), wide::W(out),
                int(out.size()), nullptr, nullptr, 0);
  return out;
}

}  // namespace localetext
