#pragma once
// The one place where platform-free UTF-16 text meets the Win32 wchar_t APIs.
// On Windows both are 16-bit code units, so every conversion here is a view
// change; no other file casts between the two.
#include <cwchar>
#include <string>

#include "KalimoProcs/text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 code needs 16-bit wchar_t");

namespace wide {

// Text to the W functions.
inline const wchar_t* W(const text::Text& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* W(text::Text& s) { return reinterpret_cast<wchar_t*>(s.data()); }
inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
// The code units of a view, not NUL-terminated: pass its size along.
inline const wchar_t* W(text::TextView s) { return reinterpret_cast<const wchar_t*>(s.data()); }

// What the W functions hand back, as text.
inline const char16_t* U(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }
inline text::Text FromW(const wchar_t* s) { return s ? text::Text(U(s)) : text::Text(); }
inline text::Text FromW(const wchar_t* s, size_t n) { return text::Text(U(s), n); }
inline text::Text FromW(const std::wstring& s) { return FromW(s.data(), s.size()); }
inline std::wstring ToW(text::TextView s) { return std::wstring(W(s), s.size()); }

}  // namespace wide
