/*
 * Converts between UTF-16 and Windows-1252 with one small table and no system call. Decoding
 * indexes the table by byte; encoding searches the same table backwards, so both directions agree
 * on it.
 */
#include "KalimoProcs/ansi_codepage.h"

namespace ansi {
namespace {

// Windows-1252 for 0x80..0x9F; the rest of the upper half equals Latin-1.
// Unassigned positions map to themselves, as Windows does.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Decode(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b); }

}  // namespace

text::Text ToText(std::string_view bytes) {
  text::Text out;
  out.reserve(bytes.size());
  for (char c : bytes) out.push_back(Decode(static_cast<unsigned char>(c)));
  return out;
}

std::string FromText(text::TextView s, bool* lossy) {
  std::string out;
  out.reserve(s.size());
  bool lost = false;
  for (char16_t c : s) {
    // U+0080..U+009F are left to the search, since those byte values mostly stand for other
    // characters.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(char(c));
      continue;
    }
    // Zero can mean "no match" because every table hit yields 0x80..0x9F: U+20AC at index 0 gives
    // 0x80.
    char found = 0;
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == c) found = char(0x80 + i);
    if (found) {
      out.push_back(found);
    } else {
      // Works per UTF-16 unit, so a surrogate pair becomes two '?'.
      out.push_back('?');
      lost = true;
    }
  }
  if (lossy) *lossy = lost;
  return out;
}

}  // namespace ansi
