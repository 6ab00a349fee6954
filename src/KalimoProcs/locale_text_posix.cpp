/*
 * Folds case by one small fixed table that comparison, lower-casing and sort keys share, so the
 * three agree with each other on any machine.
 */
#include "KalimoProcs/locale_text.h"

namespace localetext {
namespace {

char16_t LowerChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  // The capitals from C0 to DE have their small letters 32 higher; D7 is the multiplication sign
  // and has none.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);  // Cyrillic А..Я
  return c;
}

}  // namespace

int Compare(text::TextView a, text::TextView b, bool ignoreCase) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = ignoreCase ? LowerChar(a[i]) : a[i];
    char16_t y = ignoreCase ? LowerChar(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

text::Text Lower(text::TextView s) {
  text::Text r(s);
  for (auto& c : r) c = LowerChar(c);
  return r;
}

std::optional<std::string> SortKey(text::TextView s, bool ignoreCase) {
  // Code order: each unit high byte first.
  std::string key;
  for (char16_t c : s) {
    if (ignoreCase) c = LowerChar(c);
    // With the high byte first, U+00FF (00 FF) sorts before U+0100 (01 00), as it does in Compare.
    key.push_back(char(c >> 8));
    key.push_back(char(c & 0xFF));
  }
  return key;
}

}  // namespace localetext
