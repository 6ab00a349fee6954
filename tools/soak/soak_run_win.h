#pragma once
// The soak: the host imitation's main window thread and a background thread
// ask all ten fields of a tree that a third thread keeps changing, while
// refreshes reload a settings file that is rewritten between them, the
// stand-in search service is killed and started again, stop requests arrive
// during walks, and at the end the plugin is unloaded while a walk runs.
// Every answer is held to the rules of answer_rules.h, every folder date the
// plugin writes to those of date_checks.h, and snapshots of every folder's
// times, the journal and the changer's own record to each other
// (date_ledger.h). Watchdogs end the run when no request finishes for 5
// seconds, or when the main window thread alone makes no progress
// (stall_watch.h).
#include <cstdint>
#include <string>

namespace soak {

struct Options {
  std::wstring dll;        // the KALIMO.dll to copy into the soak's plugin folder
  std::wstring workDir;    // where the scratch folder is made; empty: the TEMP folder
  double seconds = 60;     // how long both threads ask, after the calibration
  uint32_t seed = 0;       // 0: taken from the clock
  bool keep = false;       // keep the scratch folder afterwards
};

// Runs the soak and prints its figures on standard output. 0 when no
// impossible answer and no wrong or unrecorded date write was seen and every
// dangerous path ran (an unload during a walk, journal lines, stable items
// and held files checked); 1 otherwise, 2 when the soak could not be set up.
// A crash, a deadlock or a main-thread stall ends the process at once with
// 3, 4 or 5.
int RunSoak(const Options& options);

}  // namespace soak
