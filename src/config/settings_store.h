#pragma once
// The process-wide settings: one immutable snapshot (settings plus derived
// tables) behind a pointer swapped in one step. A request takes one snapshot
// at its start and keeps it to its end; a reload builds a new snapshot apart
// and publishes it in one step, so no reader sees a half-loaded store.
#include <memory>

#include "config/ini_document.h"
#include "config/settings.h"
#include "freshness/exclude_dirs.h"
#include "groups/group_tables.h"

namespace config {

struct Snapshot {
  Settings settings;
  groups::GroupTables groups;
  freshness::ExcludeLists excludes;
  IniDocument ini;          // the cached reader of the load that made it
  bool debugLog = false;    // EverythingDebugLog as read, handed to the log switch
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

// Never null: before the first publish it is the built-in snapshot.
SnapshotPtr Current();
void Publish(SnapshotPtr snapshot);

}  // namespace config
