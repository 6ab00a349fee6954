#pragma once
// The pieces the folder size and folder date services are built from. The
// ones taking an EvState run with its busy lock held.
#include <cstdint>

#include "EverythingIPC/ev_state.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/text.h"

namespace everything {

// The service runs, is 1.4.1 or later and has its database loaded. Sets a
// deadline of its own only when none runs on the thread.
bool EverythingReady();
// The same for a window the caller has just found.
bool EverythingReady(const EvServiceWindow& service);
bool VersionSupported(int32_t major, int32_t minor, int32_t revision);
// The service indexes folder sizes; within the caller's budget.
bool EvFolderSizeIndexed();

// Long-path prefix removed, "/" turned into "\"; case and trailing separators kept.
text::Text EvCacheKey(text::TextView path);
// The folder's final path as the file system reports it; the key form when
// that cannot be had. Never empty for a non-empty path.
text::Text EvCanonicalPath(text::TextView path);

// Size lookup without waiting (a busy size lock reads as a miss), and a store
// that waits for the size lock or is dropped when it is busy.
bool CachedSize(EvState& state, text::TextView key, int64_t& size);
void StoreSize(EvState& state, text::TextView key, int64_t size, uint32_t generation, bool wait);

bool EvQueryFolderSize(EvState& state, text::TextView path, bool sentOnly, int64_t& size);
void EvSizePanel(EvState& state, text::TextView parent, text::TextView aliasParent, uint32_t generation);
void EvAgePanel(EvState& state, text::TextView parent, uint32_t generation);

}  // namespace everything
