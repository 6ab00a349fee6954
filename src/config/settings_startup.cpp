#include "config/settings_startup.h"

#include "config/default_settings.h"
#include "config/ini_file.h"
#include "config/settings_loader.h"

namespace config {

SnapshotPtr LoadSettingsFile(text::TextView path) {
  std::string bytes;
  if (ReadWholeFile(path, bytes) != ReadResult::Ok) return nullptr;
  return std::make_shared<const Snapshot>(LoadSettings(ParseIni(bytes)));
}

// Callers are DllMain and the host's calls: out of memory must not escape.
SnapshotPtr StartUp(text::TextView settingsPath) {
  try {
    std::string bytes;
    switch (ReadWholeFile(settingsPath, bytes)) {
      case ReadResult::Ok:
        return std::make_shared<const Snapshot>(LoadSettings(ParseIni(bytes)));
      case ReadResult::Missing:
        WriteDefaultSettings(settingsPath);  // a read-only folder just keeps the built-in values
        break;
      case ReadResult::Failed:
        break;
    }
    return std::make_shared<const Snapshot>();
  } catch (...) {
    return nullptr;  // Publish(nullptr) installs the built-in snapshot
  }
}

SnapshotPtr ReloadSettings(text::TextView settingsPath) {
  try {
    SnapshotPtr snapshot = LoadSettingsFile(settingsPath);
    if (snapshot) Publish(snapshot);
    return snapshot;
  } catch (...) {
    return nullptr;
  }
}

bool SaveModeCurrent(text::TextView settingsPath, int32_t mode) {
  try {
    return IniWriteInteger(settingsPath, u"Age Field (Mode Switch)", u"ModeCurrent", mode);
  } catch (...) {
    return false;
  }
}

}  // namespace config
