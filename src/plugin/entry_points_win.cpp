#include <windows.h>

#include <cstring>
#include <string>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "KalimoProcs/ansi_codepage.h"
#include "config/settings_store.h"
#include "lock/lock_column.h"
#include "plugin/catalogue.h"
#include "plugin/entry_points.h"
#include "plugin/pipeline.h"
#include "size/size_column.h"

namespace plugin {
namespace {

// The wide buffer of an 8-bit request is sized by the host's length; no text
// the plugin makes comes near this many characters, so larger lengths are cut.
constexpr int kMaxWideChars = 32768;

text::Text PathOf(const char16_t* path) { return path ? text::Text(path) : text::Text(); }

void LogException(int field, int flags, text::TextView path) {
  if (!everything::EvLogEnabled()) return;
  everything::EvLog("GetAgeValue: exception field=" + std::to_string(field) + " flags=" + std::to_string(flags) +
                    " path=" + ansi::FromText(path));
}

}  // namespace

void StartUp(const text::Text& pluginDir) {}

void ShutDown() {}

int GetSupportedField(int fieldIndex, char* fieldName, char* units, int maxLength) {
  try {
    return SupportedField(fieldIndex, fieldName, units, maxLength, config::Current()->settings);
  } catch (...) {
    return 0;
  }
}

int GetSupportedFieldFlags(int fieldIndex) { return SupportedFieldFlags(fieldIndex); }

int GetValueW(const char16_t* path, int fieldIndex, int unitIndex, void* value, int maxLength, int flags) {
  if (!IsField(fieldIndex)) return kResultNoSuchField;
  text::Text p;
  try {
    p = PathOf(path);
    switch (fieldIndex) {
      case kFieldESize:
      case kFieldESizeDirect:
        return sizecol::AnswerSize(p, unitIndex, flags, value, maxLength, true, fieldIndex == kFieldESizeDirect);
      case kFieldLocked:
        return lockcol::AnswerLocked(p, flags, value, maxLength, true);
      default:
        return AnswerValue(p, fieldIndex, value, maxLength, flags);
    }
  } catch (...) {
    if (fieldIndex == kFieldAge || fieldIndex == kFieldAgeUpdateDirs) LogException(fieldIndex, flags, p);
    return kResultFileError;
  }
}

int GetValueA(const char* path, int fieldIndex, int unitIndex, void* value, int maxLength, int flags) {
  if (!IsField(fieldIndex)) return kResultNoSuchField;
  try {
    text::Text p = path ? ansi::ToText(path) : text::Text();
    switch (fieldIndex) {
      case kFieldESize:
      case kFieldESizeDirect:
        return sizecol::AnswerSize(p, unitIndex, flags, value, maxLength, false, fieldIndex == kFieldESizeDirect);
      case kFieldLocked:
        return lockcol::AnswerLocked(p, flags, value, maxLength, false);
      default: {
        int chars = maxLength < 0 ? 0 : (maxLength > kMaxWideChars ? kMaxWideChars : maxLength);
        std::u16string wide(size_t(chars) + 1, u'\0');
        int rc = GetValueW(p.c_str(), fieldIndex, unitIndex, wide.data(), chars * 2, flags);
        if (rc == kResultWideString) rc = kResultString;
        std::string narrow = ansi::FromText(wide.c_str());
        CopyToHostBuffer(narrow, static_cast<char*>(value), maxLength);
        return rc;
      }
    }
  } catch (...) {
    return kResultFileError;
  }
}

int GetDefaultSortOrder(int fieldIndex) { return 1; }

void SetDefaultParams(const HostParams* params) {}

void SendStateInformationW(int state, const char16_t* path) {}

void StopGetValueW(const char16_t*) {}

void PluginUnloading() { everything::EvBeginUnload(); }

}  // namespace plugin
