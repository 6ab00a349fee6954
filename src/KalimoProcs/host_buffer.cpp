/*
 * Copies as much of a text as the byte count allows, counting code units and not characters, and
 * ends it with a NUL.
 */
#include "KalimoProcs/host_buffer.h"

#include <cstring>

namespace hostbuffer {

void CopyText8(std::string_view s, void* buffer, int lengthBytes) {
  if (!buffer || lengthBytes < 1) return;
  const size_t n = s.size() < size_t(lengthBytes - 1) ? s.size() : size_t(lengthBytes - 1);
  char* out = static_cast<char*>(buffer);
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (n) std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

void CopyText16(std::u16string_view s, void* buffer, int lengthBytes) {
  if (!buffer || lengthBytes < 2) return;
  const size_t room = size_t(lengthBytes / 2 - 1);
  const size_t n = s.size() < room ? s.size() : room;
  char* out = static_cast<char*>(buffer);
  if (n) std::memcpy(out, s.data(), n * sizeof(char16_t));
  const char16_t nul = 0;
  std::memcpy(out + n * sizeof(char16_t), &nul, sizeof nul);
}

}  // namespace hostbuffer
