#pragma once
// The settings file written when none exists: every setting with its built-in
// value, section by section, so the user has a complete template to edit.
#include <string>

#include "config/ini_document.h"

namespace config {

// The document as the key-by-key writes would build it, in their order.
IniDocument DefaultSettingsDocument();

// Serialises the default document in one atomic write. ANSI without a
// byte-order mark; UTF-8 with one when the code page cannot hold the middle
// dot or the dashes. False when the file cannot be written.
bool WriteDefaultSettings(text::TextView path);

}  // namespace config
