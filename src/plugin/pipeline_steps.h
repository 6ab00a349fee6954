#pragma once
// The decisions of the value pipeline (fields 0 to 6), each a function of
// plain values: whether the tree scan runs, with which limits, which status
// marker the text gets, which result code the host receives, and what the
// directory result cache keeps. pipeline_win.cpp calls them in order and
// makes the system calls in between.
#include <optional>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"
#include "columns/type_text.h"
#include "config/settings.h"
#include "config/settings_store.h"
#include "freshness/dir_cache.h"
#include "freshness/dir_scan.h"

namespace plugin {

using text::Text;
using text::TextView;

enum class ScanDecision {
  None,   // no scan is due: a file, another field, a panel sort, processing paused
  Defer,  // due, but the host accepts a delayed answer (flag 1): answer now, scan on the re-ask
  Run,    // due now
};

struct ScanDecisionInput {
  int field = 0;
  bool isFolder = false;
  bool panelSort = false;  // field 1 or 6 without flag 1 on the host's main window thread
  bool dirProcessingAllowed = true;
  bool scanWanted = true;  // false when field 6 handled the folder a moment ago
  bool delayAccepted = false;  // flag 1
};
ScanDecision DecideScan(const ScanDecisionInput& in);

// Depth, file budget and the drive kinds that may be walked and written, by
// the ordinary or the on-demand settings.
struct ScanLimits {
  int depth = 0;
  int budget = 0;
  freshness::DrivePermissions drives;
};
ScanLimits ChooseScanLimits(bool onDemand, const config::ProcessDirectoriesSection& d);

struct ScanOutcome {
  bool ran = false;  // scanned, or skipped by the drive policy
  bool succeeded = false;
  int status = 0;
  // The host's stop request was set when the walk returned: it may have ended
  // the walk before the folder was seen whole.
  bool stopped = false;
};
// The outcome of a drive the settings forbid: a successful "skipped" scan.
inline ScanOutcome DriveNotAllowed() { return {true, true, 1}; }

// The text of one of fields 0 to 6 before any status marker.
struct ColumnInput {
  int field = 0;
  TextView name;  // last component of the path
  uint32_t attributes = 0;
  bool isFolder = false;
  daystamp::DayStamp itemTime = 0;
  daystamp::DayStamp now = 0;
  int mode = 1;
};
struct ColumnText {
  Text text;
  columns::GroupResult group;  // groupName stays "@" unless the field needed the lookup
  bool groupLookedUp = false;  // the field needed it: "@" then means "in no named group"
};
ColumnText ComposeColumnText(const ColumnInput& in, const config::Snapshot& snapshot);

// Adds the marker of a scan that ran in this request (or that the drive
// policy skipped); "err." for a failed scan whatever the settings say.
// `statusShown` tells whether the marker counts as a shown status.
Text AddStatusMarker(Text text, const ScanOutcome& scan, bool onDemand, const config::ProcessDirectoriesSection& d,
                     bool& statusShown);

struct ResultInput {
  int field = 0;
  bool deferred = false;
  bool refreshContext = false;
  bool hostSupportsOnDemand = true;
  bool panelSort = false;
  bool isFolder = false;
  bool scanWanted = true;
};
// The result code; a deferred answer that the host will ask again for gets
// the "calculating" marker added to `text`.
int ChooseResultCode(Text& text, const ResultInput& in, const config::ProcessDirectoriesSection& d);

// The facts of one answered request that decide what the cache keeps.
struct AnsweredRequest {
  int field = 0;
  TextView answer;
  int resultCode = 0;
  bool isFolder = false;
  std::optional<TextView> groupName;  // set when the request looked the group up, "@" included
  bool fromCache = false;
  bool scanWanted = true;
  bool deferred = false;
  ScanOutcome scan;
  bool statusShown = false;
  bool panelSort = false;
};
// Nothing for a panel-sort request or a switched-off cache; after a hit, and
// for a file's answer of fields 1 and 6, only the result code of fields 1
// and 6 (into a slot that holds the path); after a miss, the texts of the field and
// a freshness text only when a scan finished, unstopped, without a failed
// date write.
std::optional<freshness::CacheWrite> DecideCacheWrite(const AnsweredRequest& r, const freshness::CacheContext& ctx);

}  // namespace plugin
