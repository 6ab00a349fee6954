#pragma once
// UTF-16 text as the plugin keeps it. Platform-free code uses char16_t so that
// it behaves the same natively (32-bit wchar_t) and on Windows; the Win32 edge
// converts in one place (wide_win.h).
#include <string>
#include <string_view>

namespace text {

using Text = std::u16string;
using TextView = std::u16string_view;

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// The first character of `s` whole: both halves of a surrogate pair, one unit
// otherwise (a lone half included); empty for empty text.
inline TextView FirstCharacter(TextView s) {
  const bool pair = s.size() >= 2 && IsHighSurrogate(s[0]) && IsLowSurrogate(s[1]);
  return s.substr(0, pair ? 2 : (s.empty() ? 0 : 1));
}

// Code units 0..32 count as blanks for trimming (blanks, tabs, control characters).
inline bool IsBlankOrControl(char16_t c) { return c <= 32; }

TextView TrimControl(TextView s);
std::string_view TrimControl(std::string_view s);

char16_t AsciiUpper(char16_t c);
char16_t AsciiLower(char16_t c);
Text AsciiLowerCopy(TextView s);
// Compares ignoring case for the letters a-z only; other characters must match exactly.
bool EqualsAsciiNoCase(TextView a, TextView b);
// Every unit is printable ASCII (U+0020..U+007E). The locale's rules agree with
// plain ASCII rules on such text: lower case is ASCII lower case, and two such
// texts are equal ignoring case exactly when they are equal ignoring ASCII case.
bool IsPrintableAscii(TextView s);

// Replaces every '_' with a blank (the display-text rule of the settings file).
Text UnderscoresToBlanks(TextView s);
bool StartsWith(TextView s, TextView prefix);
bool EndsWith(TextView s, TextView suffix);

// Lossless conversions; invalid input becomes U+FFFD.
Text FromUtf8(std::string_view s);
std::string ToUtf8(TextView s);

// ASCII-only convenience for building texts from literals and numbers.
Text FromAscii(std::string_view s);
Text Decimal(long long n);

}  // namespace text
