#include <windows.h>

#include <atomic>
#include <string>

#include "EverythingIPC/ev_log.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/time_source.h"
#include "columns/age_text.h"
#include "columns/sort_keys.h"
#include "columns/type_text.h"
#include "config/settings_store.h"
#include "freshness/dir_cache.h"
#include "freshness/dir_scan.h"
#include "freshness/item_probes.h"
#include "plugin/catalogue.h"
#include "plugin/first_display_delay.h"
#include "plugin/host_interface.h"
#include "plugin/main_thread.h"
#include "plugin/notifications.h"
#include "plugin/pipeline.h"
#include "plugin/request_state.h"

namespace plugin {
namespace {

using daystamp::DayStamp;
using text::Text;
using text::TextView;

std::atomic<DriveTypeFn> g_driveType{nullptr};
std::atomic<ScanFn> g_scan{nullptr};

int DriveType(TextView path) {
  DriveTypeFn fn = g_driveType.load();
  return fn ? fn(path) : freshness::DriveTypeOf(path);
}

constexpr DayStamp kOnDemandGap = 0.5 / 86400.0;

struct ScanOutcome {
  bool ran = false;  // scanned, or skipped by the drive policy
  bool succeeded = false;
  int status = 0;
};

// Step 6: the tree scan with the ordinary or the on-demand limits.
ScanOutcome RunScan(TextView path, bool onDemand, const config::Settings& s, DayStamp& itemTime) {
  const auto& d = s.dirs;
  if (onDemand && d.BeepOnDemand) Beep(100, 20);
  int depth = onDemand ? d.OnDemandDepthLevels : d.DepthLevels;
  int budget = onDemand ? d.OnDemandMaxFilesToCheck : d.MaxFilesToCheck;
  bool allowed = true;
  switch (DriveType(path)) {
    case DRIVE_REMOVABLE: allowed = onDemand ? d.OnDemandAllowDriveRemovable : d.AllowDriveRemovable; break;
    case DRIVE_REMOTE: allowed = onDemand ? d.OnDemandAllowDriveNetwork : d.AllowDriveNetwork; break;
    case DRIVE_CDROM: allowed = onDemand ? d.OnDemandAllowDriveCDRom : d.AllowDriveCDRom; break;
    default: break;
  }
  StopFlag.store(false);
  ScanOutcome out;
  out.ran = true;
  if (!allowed) {
    out.succeeded = true;
    out.status = freshness::kScanSkipped;
    return out;
  }
  ScanFn scan = g_scan.load();
  if (!scan) scan = &freshness::ScanDirTree;
  out.succeeded = scan(path, depth, budget, d.TryToSaveCreationDate, itemTime, out.status, false);
  if (onDemand && d.BeepOnDemand) {
    Sleep(50);
    Beep(200, 20);
  }
  return out;
}

// Step 8: the marker of a scan that ran (or was skipped by the drive policy).
Text AddStatusMarker(Text text, const ScanOutcome& scan, bool onDemand, const config::Settings& s,
                     bool& statusShown) {
  const auto& d = s.dirs;
  bool atEnd = d.UptodateStatusAddToEndOfLine;
  if (!scan.succeeded) return atEnd ? text + u" err." : u"err. " + text;
  if (!d.ShowUptodateStatuses) return text;
  const Text* marker = nullptr;
  switch (scan.status) {
    case freshness::kScanNoChange:
      marker = onDemand ? &d.UptodateStatusNoChangesOnDemand : &d.UptodateStatusNoChanges;
      statusShown = onDemand;
      break;
    case freshness::kScanSkipped:
      if (onDemand) {
        marker = &d.UptodateStatusExcludedOnDemand;
        statusShown = true;
      }
      break;
    case freshness::kScanMovedLater: marker = &d.UptodateStatusDateChangedYng; statusShown = true; break;
    case freshness::kScanMovedEarlier: marker = &d.UptodateStatusDateChangedOld; statusShown = true; break;
    case freshness::kScanWriteFailed: marker = &d.UptodateStatusDirLocked; statusShown = true; break;
    default: break;
  }
  if (!marker) return text;
  return atEnd ? text + *marker : *marker + text;
}

void LogAgeValue(int field, int flags, bool panelSort, int rc, TextView value, TextView path) {
  if (!everything::EvLogEnabled()) return;
  everything::EvLog("GetAgeValue: field=" + std::to_string(field) + " flags=" + std::to_string(flags) +
                    " panelSort=" + (panelSort ? "True" : "False") + " rc=" + std::to_string(rc) +
                    " value=" + ansi::FromText(value) + " path=" + ansi::FromText(path));
}

int AnswerDelayedByFirstDisplay(void* buffer, int maxLength) {
  CopyToHostBuffer(u"", static_cast<char16_t*>(buffer), maxLength);
  return kResultDelayed;
}

}  // namespace

void SetDriveTypeForTesting(DriveTypeFn fn) { g_driveType.store(fn); }
void SetScanForTesting(ScanFn fn) { g_scan.store(fn); }

int AnswerValue(TextView path, int field, void* buffer, int maxLength, int flags) {
  // One settings snapshot and one notification snapshot for the whole request.
  const config::SnapshotPtr snapshot = config::Current();
  const config::Settings& s = snapshot->settings;
  const NotifyState ns = Snapshot();
  const bool flag1 = (flags & kFlagDelayIfSlow) != 0;
  const bool freshField = field == kFieldAgeUpdateDirs || field == kFieldUpdateDirsOnly;
  const bool ageField = field == kFieldAge || field == kFieldAgeUpdateDirs;

  // 1. The host sorting by a freshness column from its main thread.
  const bool panelSort = freshField && !flag1 && IsHostMainWindowThread();

  // 2. Burst detector and the first-display delay of "Age".
  if (ageField && !flag1) firstdisplay::BurstDetector();
  if (field == kFieldAge && firstdisplay::Claim(path, field, flags))
    return AnswerDelayedByFirstDisplay(buffer, maxLength);

  // 3. Cache lookup.
  freshness::DirCache* cache = freshness::ProcessDirCache();
  freshness::CacheContext ctx = CacheContextFor(ns, s, LastCallTime.load(), timesource::Now());
  freshness::CacheLookup hit = freshness::Lookup(cache, path, field, ctx);
  const bool fromCache = hit.hit;
  const bool onDemand = hit.onDemand;
  const bool scanWanted = !hit.skipFreshWork;
  bool isFolder = hit.folderKnown && hit.isFolder;

  // 4. The first-display delay of "Age (Update Dirs)".
  if (field == kFieldAgeUpdateDirs && !fromCache && firstdisplay::Claim(path, field, flags))
    return AnswerDelayedByFirstDisplay(buffer, maxLength);

  Text text;
  columns::GroupResult group;
  bool deferred = false, statusShown = false;
  ScanOutcome scan;
  if (fromCache) {
    text = hit.text;
  } else {
    // 5. Probe.
    uint32_t attributes = 0;
    DayStamp itemTime = 0;
    if (!freshness::GetItemTimeAndAttributes(path, s.age.WhichDateUseForFiles, s.age.WhichDateUseForDirs, attributes,
                                             itemTime)) {
      attributes = freshness::GetAttributesOnly(path);
      itemTime = freshness::GetFileTimeByFind(path, s.age.WhichDateUseForFiles);
    }
    isFolder = attributes != attributes::kNone && (attributes & attributes::kDirectory);

    // 6. Scan decision.
    const bool scanDue = isFolder && !panelSort && ns.DirProcessingAllowed &&
                         (field == kFieldUpdateDirsOnly || (field == kFieldAgeUpdateDirs && scanWanted));
    if (scanDue) {
      if (flag1)
        deferred = true;
      else
        scan = RunScan(path, onDemand, s, itemTime);
    }

    // 7. Column text.
    const TextView name = paths::LastComponent(path);
    const bool wantsGroup =
        field == kFieldGroupName || (field == kFieldTypeSort && s.typeSort.TypeField_SortByGroupEnabled) ||
        (field == kFieldAgeSort && s.ageSort.AgeField_SortByGroupEnabled) ||
        (field == kFieldType && s.typeField.GroupedShowMode > 0 && s.typeSort.TypeField_SortByGroupEnabled);
    if (wantsGroup) group = columns::LookUpGroup(name, isFolder, snapshot->groups);
    switch (field) {
      case kFieldAge:
      case kFieldAgeUpdateDirs:
        text = columns::AgeText(itemTime, timesource::Now(), ns.ModeCurrent, s);
        break;
      case kFieldAgeSort: {
        auto levels = columns::ComputeAttributeLevels(field, attributes, isFolder, s);
        text = columns::AgeSortKey(group.reversedGroupNum, levels.age, itemTime, columns::SortName(name, isFolder, s),
                                   isFolder, s);
        break;
      }
      case kFieldType:
        text = columns::TypeText(attributes, group.groupNum, group.groupName, s, snapshot->groups);
        break;
      case kFieldTypeSort: {
        auto levels = columns::ComputeAttributeLevels(field, attributes, isFolder, s);
        text = columns::TypeSortKey(group.groupNum, levels.type, columns::SortName(name, isFolder, s), isFolder, s);
        break;
      }
      case kFieldGroupName:
        text = columns::GroupNameText(group.groupName);
        break;
      default:
        break;
    }

    // 8. Status marker of a scan that ran in this request.
    if (scan.ran) text = AddStatusMarker(std::move(text), scan, onDemand, s, statusShown);
  }

  // 9. Result code.
  const auto& d = s.dirs;
  // A host older than 2.1 would take -4 for an empty field and never ask
  // again, so deferred requests too answer -4 only to hosts that know it.
  const bool onDemandAnswer = d.ProcessDirsOnDemand && HostSupportsOnDemand.load();
  int rc;
  if (deferred) {
    if ((d.ProcessDirsOnChangeDir && !ns.RefreshContext) || (d.ProcessDirsOnCtrlR && ns.RefreshContext)) {
      text = d.UptodateStatusAddToEndOfLine ? text + d.UptodateStatusCalculating : d.UptodateStatusCalculating + text;
      rc = kResultDelayed;
    } else if (onDemandAnswer) {
      rc = kResultOnDemand;
    } else {
      rc = text.empty() ? kResultFieldEmpty : kResultWideString;
    }
  } else if (onDemandAnswer && !panelSort && isFolder &&
             (field == kFieldUpdateDirsOnly || (field == kFieldAgeUpdateDirs && scanWanted))) {
    rc = kResultOnDemand;
  } else {
    rc = text.empty() ? kResultFieldEmpty : kResultWideString;
  }
  CopyToHostBuffer(text, static_cast<char16_t*>(buffer), maxLength);

  // 10. Cache store.
  freshness::CacheStoreFacts facts;
  facts.answer = text;
  facts.resultCode = rc;
  facts.isFolder = isFolder;
  if (group.groupName != columns::kNoGroupName) facts.groupName = TextView(group.groupName);
  facts.fromCache = fromCache;
  facts.scanWanted = scanWanted;
  facts.deferred = deferred;
  facts.scanRan = scan.ran;
  facts.scanSucceeded = scan.succeeded;
  facts.scanStatus = scan.status;
  facts.statusShown = statusShown;
  facts.panelSortRequest = panelSort;
  ctx.now = timesource::Now();
  freshness::Store(cache, path, field, facts, ctx);

  // 11, 12.
  if (field != kFieldAgeSort) LastCallTime.store(timesource::Now());
  if (ageField) LogAgeValue(field, flags, panelSort, rc, text, path);
  return rc;
}

}  // namespace plugin
