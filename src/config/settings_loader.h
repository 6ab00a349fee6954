#pragma once
// LoadSettings: the settings store and its derived tables from one parse of
// Kalimo.ini. Every key is read with its fallback, converted to its working
// form and, for the display texts, passed through the underscore-to-space
// rule exactly once.
#include "config/ini_document.h"
#include "config/settings_store.h"

namespace config {

// Pure: reads nothing but the document, which becomes the snapshot's cached
// reader. EverythingDebugLog lands in Snapshot::debugLog for the caller to
// hand to the log switch.
Snapshot LoadSettings(IniDocument ini);

// Empty for exactly "eng", otherwise Language + "_".
Text LanguagePrefix(TextView language);

}  // namespace config
