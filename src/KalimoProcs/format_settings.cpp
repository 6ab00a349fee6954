#include "KalimoProcs/format_settings.h"

namespace patterns {
namespace {

FormatSettings& Storage() {
  static FormatSettings settings;
  return settings;
}

}  // namespace

const FormatSettings& DefaultFormatSettings() { return Storage(); }
void SetDefaultFormatSettings(const FormatSettings& settings) { Storage() = settings; }

}  // namespace patterns
