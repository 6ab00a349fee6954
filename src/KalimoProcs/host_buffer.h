#pragma once
// Copies of texts into a host's value buffer, whose length counts bytes. The
// host's buffer may start anywhere, so the copies never assume alignment.
#include <string_view>

namespace hostbuffer {

// An 8-bit text cut to length - 1 bytes plus a NUL; nothing for a buffer
// without a byte (or a null one).
void CopyText8(std::string_view s, void* buffer, int lengthBytes);
// A UTF-16 text cut to length / 2 - 1 code units plus a NUL (odd lengths round
// down); nothing for a buffer below 2 bytes.
void CopyText16(std::u16string_view s, void* buffer, int lengthBytes);

}  // namespace hostbuffer
