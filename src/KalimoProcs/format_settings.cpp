#include "KalimoProcs/format_settings.h"

namespace patterns {
namespace {

// Written once by the library's start-up, before the host can call in; read
// only afterwards, so it needs no lock.
FormatSettings g_user;

}  // namespace

const FormatSettings& UserFormatSettings() { return g_user; }
void SetUserFormatSettings(const FormatSettings& settings) { g_user = settings; }

}  // namespace patterns
