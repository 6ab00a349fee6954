#pragma once
// The one place where platform-free UTF-16 text meets the Win32 wchar_t APIs.
// On Windows both are 16-bit code units, so the conversion is a view change.
#include <cwchar>
#include <string>
#include "KalimoProcs/text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 code needs 16-bit wchar_t");

namespace wide {

inline const wchar_t* W(const text::Text& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* W(text::Text& s) { return reinterpret_cast<wchar_t*>(s.data()); }
inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

inline text::Text FromW(const wchar_t* s) {
  return s ? text::Text(reinterpret_cast<const char16_t*>(s)) : text::Text();
}
inline text::Text FromW(const wchar_t* s, size_t n) { return text::Text(reinterpret_cast<const char16_t*>(s), n); }
inline text::Text FromW(const std::wstring& s) { return FromW(s.data(), s.size()); }

}  // namespace wide
