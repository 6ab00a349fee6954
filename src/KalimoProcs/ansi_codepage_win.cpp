/*
 * Converts through the system's ANSI code page. Both directions call the API twice, first to learn
 * the length and then to fill a string of exactly that size.
 */
#include <windows.h>

#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/wide_win.h"

namespace ansi {

text::Text ToText(std::string_view bytes) {
  // The API reports a zero input length as an error, so empty input returns early.
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  text::Text out(size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide::W(out), n);
  return out;
}

std::string FromText(text::TextView s, bool* lossy) {
  // Set before the early returns so the caller's flag is defined on every path.
  if (lossy) *lossy = false;
  if (s.empty()) return {};
  const wchar_t* w = wide::W(s);
  int n = WideCharToMultiByte(CP_ACP, 0, w, int(s.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  BOOL usedDefault = FALSE;
  WideCharToMultiByte(CP_ACP, 0, w, int(s.size()), out.data(), n, nullptr, &usedDefault);
  if (lossy) *lossy = usedDefault != FALSE;
  return out;
}

}  // namespace ansi
