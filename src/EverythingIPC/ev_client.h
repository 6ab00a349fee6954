#pragma once
// Entry points of the search-service client used by the host interface.

namespace everything {

// From the unload call on, the client refuses all work.
void EvBeginUnload();
// Marks every cached service answer stale (the host's refresh).
void EvInvalidateCache();

}  // namespace everything
