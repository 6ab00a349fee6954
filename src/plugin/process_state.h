#pragma once
// The plugin's own process-wide state: the request flags that both host
// threads read and write, the settings path fixed at start-up, and the seams
// that tests use for what this machine cannot produce. Lives in
// process_state.cpp; StartUp resets it, ShutDown resets it again.
#include <atomic>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"
#include "freshness/dir_scan.h"

namespace plugin {

struct ProcessState {
  // Set by a stop request and at unload, cleared right before each tree scan,
  // polled by a running scan. Each flag is read and written on its own, so
  // atomics are enough.
  std::atomic<bool> StopFlag{false};
  // Local time of the last host call that counts (state notifications, the
  // default-sort-order query, answered value requests other than field 2); 0
  // until the first one. Requests asked after a pause past it are on demand.
  std::atomic<daystamp::DayStamp> LastCallTime{0.0};
  // Whether the host understands the on-demand answer (-4); true until the
  // host reports an interface version below 2.1.
  std::atomic<bool> HostSupportsOnDemand{true};

  // Kalimo.ini beside the library: written by StartUp before the host can
  // call in, read-only afterwards.
  text::Text settingsPath;

  // Folder dates are written only while this is open: StartUp opens it,
  // the unload call closes it, and a write under way finishes first.
  freshness::DateWriteGate dateWrites;

  // Null: the real tree scan.
  std::atomic<freshness::ScanFn> scanForTesting{nullptr};
  // Null: the walk asks the search service itself.
  std::atomic<freshness::FolderAgeFn> folderAgeForTesting{nullptr};
};

ProcessState& Process();
// Back to the state of a freshly loaded library; the test seams stay.
void ResetProcessState();

}  // namespace plugin
