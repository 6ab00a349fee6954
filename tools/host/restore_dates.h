#pragma once
// Puts folder dates back from the plugin's date journal (Kalimo-dates.log):
// newest line first, each folder gets the creation and last-write times it
// had before the plugin wrote them, unless its times are no longer the ones
// the plugin wrote (someone changed the folder since): then it is left alone.
#include <string>
#include <vector>

namespace hostsim {

struct RestoredFolder {
  std::wstring folder;
  enum Outcome { kRestored, kChangedSince, kFailed } outcome = kFailed;
};

// Reads the journal at `journalPath` and restores, newest line first; an
// unreadable journal restores nothing.
std::vector<RestoredFolder> RestoreDates(const std::wstring& journalPath);

}  // namespace hostsim
