#pragma once
// Start-up, reload and the unload write-back of the settings file. The path
// (Kalimo.ini beside the library) is found by the caller. StartUp,
// ReloadSettings and SaveModeCurrent never throw.
#include <cstdint>

#include "config/settings_store.h"

namespace config {

// The snapshot to publish at start-up. Existing file: loaded. Missing file:
// the default file is written (if the folder allows it) and the built-in
// values are used, with empty group tables and exclusion lists. A file that
// exists but cannot be read: built-in values, and nothing is written, so a
// file we could not read is never overwritten. Null only when memory runs
// out; Publish(nullptr) then installs the built-in snapshot.
SnapshotPtr StartUp(text::TextView settingsPath);

// Reads and loads the file; null when it is missing or cannot be read.
SnapshotPtr LoadSettingsFile(text::TextView path);

// Loads the file and publishes the result, which it returns. A missing or
// unreadable file keeps the settings in force (null).
SnapshotPtr ReloadSettings(text::TextView settingsPath);

// Writes the display mode to [Age Field (Mode Switch)] ModeCurrent, keeping
// the rest of the file; dropped when the file cannot be read or replaced.
bool SaveModeCurrent(text::TextView settingsPath, int32_t mode);

}  // namespace config
