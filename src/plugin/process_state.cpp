#include "plugin/process_state.h"

namespace plugin {
namespace {

ProcessState g_process;

}  // namespace

ProcessState& Process() { return g_process; }

void ResetProcessState() {
  g_process.StopFlag.store(false);
  g_process.LastCallTime.store(0.0);
  g_process.HostSupportsOnDemand.store(true);
  g_process.settingsPath.clear();
  // The seams stay: a test sets them around starts and stops of the plugin.
}

}  // namespace plugin
