#pragma once
// Conversions between UTF-16 and the system ANSI code page. On Windows this is
// the process's ANSI code page; natively it is Windows-1252, the code page of
// the test bed, so both builds agree in tests.
#include <string>
#include <string_view>
#include "KalimoProcs/text.h"

namespace ansi {

text::Text ToText(std::string_view bytes);
// Characters the code page cannot hold become '?'; *lossy tells whether that happened.
std::string FromText(text::TextView s, bool* lossy = nullptr);

}  // namespace ansi
