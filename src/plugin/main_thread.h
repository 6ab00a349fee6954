#pragma once
// Whether the calling thread owns a top-level window of class "TTOTAL_CMD",
// that is, whether it is the host's main window thread.

namespace plugin {

bool IsHostMainWindowThread();

}  // namespace plugin
