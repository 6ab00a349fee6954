#include "config/ini_document.h"

// Placeholder until the INI dialect lands: an empty document.
namespace config {

IniDocument ParseIni(std::string_view) { return {}; }
std::string SerializeIni(const IniDocument&) { return {}; }
const IniSection* FindSection(const IniDocument&, TextView) { return nullptr; }
const IniEntry* FindEntry(const IniDocument&, TextView, TextView) { return nullptr; }
bool IniValueExists(const IniDocument&, TextView, TextView) { return false; }
Text IniReadString(const IniDocument&, TextView, TextView, TextView fallback) { return Text(fallback); }
int32_t IniReadInteger(const IniDocument&, TextView, TextView, int32_t fallback) { return fallback; }
bool IniReadBool(const IniDocument&, TextView, TextView, bool fallback) { return fallback; }
Text IniReadLocalizedString(const IniDocument&, TextView, TextView, TextView, TextView fallback) {
  return Text(fallback);
}
int32_t IniReadLocalizedInteger(const IniDocument&, TextView, TextView, TextView, int32_t fallback) {
  return fallback;
}
bool ParseIniInteger(TextView, int32_t&) { return false; }
void IniSetValue(IniDocument&, TextView, TextView, TextView) {}

}  // namespace config
