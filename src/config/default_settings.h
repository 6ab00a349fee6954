#pragma once
// The settings file written when none exists: every setting with its built-in
// value, section by section, so the user has a complete template to edit.
#include <span>
#include <string>

#include "config/ini_document.h"

namespace config {

struct DefaultSetting {
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;  // as written: display texts keep their underscores
};

// Every key of the new file in write order: a section appears where its first
// key is written, so the thresholds of all three modes come first.
std::span<const DefaultSetting> DefaultSettingsInWriteOrder();

// The document that writing those keys one by one would build.
IniDocument DefaultSettingsDocument();

// Serialises the default document in one atomic write. ANSI without a
// byte-order mark; UTF-8 with one when the code page cannot hold the middle
// dot or the dashes. False when the file cannot be written.
bool WriteDefaultSettings(text::TextView path);

}  // namespace config
