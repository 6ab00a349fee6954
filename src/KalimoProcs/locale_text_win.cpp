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
  // Lower case of plain ASCII is the same in every locale, and needs no system call.
  if (text::IsPrintableAscii(s)) return text::AsciiLowerCopy(s);
  text::Text out(s);
  // Same length in and out for LCMAP_LOWERCASE; map in place.
  LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE, wide::W(s), int(s.size()), wide::W(out),
                int(out.size()), nullptr, nullptr, 0);
  return out;
}

std::optional<std::string> SortKey(text::TextView s, bool ignoreCase) {
  // The key is bytes, although the call types its output as UTF-16 text.
  const DWORD flags = LCMAP_SORTKEY | (ignoreCase ? NORM_IGNORECASE : 0);
  // Most names' keys fit a small buffer: one call instead of two.
  char small[512];
  const int made = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide::W(s), int(s.size()),
                                 reinterpret_cast<LPWSTR>(small), int(sizeof small), nullptr, nullptr, 0);
  if (made > 0) return std::string(small, size_t(made));
  const int size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide::W(s), int(s.size()), nullptr, 0,
                                 nullptr, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::string key(size_t(size), '\0');
  if (LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide::W(s), int(s.size()),
                    reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0) != size)
    return std::nullopt;
  return key;
}

}  // namespace localetext
