#include "KalimoProcs/ordinal_case.h"

namespace ordinalcase {
namespace {

char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);  // Latin-1; ß (0xDF) has no one-unit upper case
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);             // Cyrillic а..я
  return c;
}

}  // namespace

bool Equal(text::TextView a, text::TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace ordinalcase
