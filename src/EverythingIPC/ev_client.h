#pragma once
// The search-service client: folder sizes and the newest dates inside folders,
// asked of the desktop search service over window messages and held for a
// short time. Every operation returns false instead of failing and never waits
// longer than its budget (EverythingTimeoutMs per call; 50 ms and no lock
// waits for the quick size path); false means the caller uses its own method.
#include <cstdint>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace everything {

// Plain values from the settings, handed over after every settings load.
struct EvSettings {
  int EverythingTimeoutMs = 300;    // budget of one host call; negative counts as 0
  int EverythingCacheTTLMs = 30000;  // time to live of results; negative counts as 0
  text::Text InstanceName;           // named service instance; empty: the default one
};

// Start-up: locks and tables, the final-path function. Before it and after
// EvEndModule every operation answers false.
void EvStartModule();
// Unload: the client refuses work from here on; a thread still inside an
// operation keeps what it uses until it leaves (at its next budget check).
void EvEndModule();
void EvConfigure(const EvSettings& settings);

// The host announced unloading: every budget is 0 from now on, for good.
void EvBeginUnload();
// The host's refresh: every cached answer is stale at once.
void EvInvalidateCache();
// A lookup that found no service window is remembered for a second; every
// directory or refresh notification of the host ends that, so a service
// started while a panel is open is found at the next one.
void EvForgetMissingService();

// The newest modification date of anything below the folder (local DayStamp).
// With `aliasSwitch` (the folder is not a reparse point) results are also kept
// under the path as the host wrote it.
bool EvFolderAge(text::TextView path, bool aliasSwitch, daystamp::DayStamp& date);
// The same, and when there is no date, whether a service was there to ask:
// a caller that stands in for the service with a look of its own sees less
// than the service would have (one level, say), and must know it.
enum class EvAgeAnswer {
  Answered,
  NoAnswer,   // a service window exists, but no usable answer came (busy, not ready, too slow, nothing below)
  NoService,  // no service window at all
};
EvAgeAnswer EvFolderAgeAnswer(text::TextView path, bool aliasSwitch, daystamp::DayStamp& date);
// Folder size in bytes from the cache only; never waits.
bool EvCachedFolderSize(text::TextView path, int64_t& size);
// For the host's window thread: at most 50 ms, never waits for a lock, only
// fixed drives, no panel batch.
bool EvFolderSizeQuick(text::TextView path, int64_t& size);
// For other threads: fetches the sizes of the folder's siblings with it.
bool EvFolderSize(text::TextView path, int64_t& size);

}  // namespace everything
