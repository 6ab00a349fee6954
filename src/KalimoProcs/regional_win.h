#pragma once
// The user's regional format settings on Windows, read once at load.
#include "KalimoProcs/format_settings.h"

namespace patterns {

// Separators, month and day names, AM/PM texts and the short/long date and
// time formats of the user's locale, the formats converted from Windows
// pictures into the pattern language. Anything the system does not give (a
// failed call or an empty value) keeps its built-in default. `locale` is a
// locale name such as L"de-DE" or LOCALE_NAME_USER_DEFAULT (null).
FormatSettings ReadRegionalFormatSettings(const wchar_t* locale);

// Reads them and makes them the process's default format settings; start-up
// calls this once.
void LoadRegionalFormatSettings();

}  // namespace patterns
