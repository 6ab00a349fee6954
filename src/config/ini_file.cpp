/*
 * Changes one INI value by reading, parsing, editing and replacing the whole file; the integer and
 * bool forms turn their value into text and go through the string form.
 */
#include "config/ini_file.h"

#include "config/ini_document.h"

namespace config {

bool IniWriteString(text::TextView path, text::TextView section, text::TextView key, text::TextView value) {
  std::string bytes;
  // Never overwrite a file we could not read: its content would be lost.
  if (ReadWholeFile(path, bytes) == ReadResult::Failed) return false;
  // A missing file leaves bytes empty, so the edit starts from an empty document.
  IniDocument doc = ParseIni(bytes);
  IniSetValue(doc, section, key, value);
  return ReplaceFileContents(path, SerializeIni(doc));
}

bool IniWriteInteger(text::TextView path, text::TextView section, text::TextView key, int32_t value) {
  return IniWriteString(path, section, key, text::Decimal(value));
}

bool IniWriteBool(text::TextView path, text::TextView section, text::TextView key, bool value) {
  return IniWriteString(path, section, key, value ? u"1" : u"0");
}

}  // namespace config
