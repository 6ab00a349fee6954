#include "plugin/pipeline_steps.h"

#include "KalimoProcs/step_marks.h"
#include "columns/age_text.h"
#include "columns/sort_keys.h"
#include "freshness/dir_scan.h"
#include "plugin/host_interface.h"

namespace plugin {
namespace {


// Field 6 always does the freshness work; field 1 unless field 6 did it a moment ago.
bool WantsFreshnessWork(int field, bool scanWanted) {
  return field == kFieldUpdateDirsOnly || (field == kFieldAgeUpdateDirs && scanWanted);
}

Text Placed(Text text, const Text& marker, bool atEnd) { return atEnd ? text + marker : marker + text; }

// Whether the item's group is looked up for this field.
bool WantsGroup(int field, const config::Settings& s) {
  switch (field) {
    case kFieldGroupName: return true;
    case kFieldTypeSort: return s.typeSort.TypeField_SortByGroupEnabled;
    case kFieldAgeSort: return s.ageSort.AgeField_SortByGroupEnabled;
    case kFieldType: return s.typeField.GroupedShowMode > 0 && s.typeSort.TypeField_SortByGroupEnabled;
    default: return false;
  }
}

}  // namespace

ScanDecision DecideScan(const ScanDecisionInput& in) {
  const bool due = in.isFolder && !in.panelSort && in.dirProcessingAllowed && WantsFreshnessWork(in.field, in.scanWanted);
  if (!due) return ScanDecision::None;
  return in.delayAccepted ? ScanDecision::Defer : ScanDecision::Run;
}

ScanLimits ChooseScanLimits(bool onDemand, const config::ProcessDirectoriesSection& d) {
  ScanLimits l;
  l.depth = onDemand ? d.OnDemandDepthLevels : d.DepthLevels;
  l.budget = onDemand ? d.OnDemandMaxFilesToCheck : d.MaxFilesToCheck;
  l.drives.removable = onDemand ? d.OnDemandAllowDriveRemovable : d.AllowDriveRemovable;
  l.drives.network = onDemand ? d.OnDemandAllowDriveNetwork : d.AllowDriveNetwork;
  l.drives.cdRom = onDemand ? d.OnDemandAllowDriveCDRom : d.AllowDriveCDRom;
  return l;
}

ColumnText ComposeColumnText(const ColumnInput& in, const config::Snapshot& snapshot) {
  const config::Settings& s = snapshot.settings;
  ColumnText out;
  if (WantsGroup(in.field, s)) {
    out.group = columns::LookUpGroup(in.name, in.isFolder, snapshot.groups);
    out.groupLookedUp = true;
    stepmarks::Mark("group lookup");
  }
  switch (in.field) {
    case kFieldAge:
    case kFieldAgeUpdateDirs:
      out.text = columns::AgeText(in.itemTime, in.now, in.mode, s);
      break;
    case kFieldAgeSort: {
      auto levels = columns::ComputeAttributeLevels(in.field, in.attributes, in.isFolder, s);
      out.text = columns::AgeSortKey(out.group.reversedGroupNum, levels.age, in.itemTime,
                                     columns::SortName(in.name, in.isFolder, s), in.isFolder, s);
      break;
    }
    case kFieldType:
      out.text = columns::TypeText(in.attributes, out.group.groupNum, out.group.groupName, s, snapshot.groups);
      break;
    case kFieldTypeSort: {
      auto levels = columns::ComputeAttributeLevels(in.field, in.attributes, in.isFolder, s);
      out.text = columns::TypeSortKey(out.group.groupNum, levels.type, columns::SortName(in.name, in.isFolder, s),
                                      in.isFolder, s);
      break;
    }
    case kFieldGroupName:
      out.text = columns::GroupNameText(out.group.groupName);
      break;
    default:  // field 6 shows only its status marker
      break;
  }
  return out;
}

Text AddStatusMarker(Text text, const ScanOutcome& scan, bool onDemand, const config::ProcessDirectoriesSection& d,
                     bool& statusShown) {
  const bool atEnd = d.UptodateStatusAddToEndOfLine;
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
    // The folder changed while it was walked: nothing was written, and it
    // was not held open either.
    case freshness::kScanChangedMeanwhile: break;
    default: break;
  }
  return marker ? Placed(std::move(text), *marker, atEnd) : text;
}

int ChooseResultCode(Text& text, const ResultInput& in, const config::ProcessDirectoriesSection& d) {
  // A host older than 2.1 would take -4 for an empty field and never ask
  // again, so deferred requests too answer -4 only to hosts that know it.
  const bool onDemandAnswer = d.ProcessDirsOnDemand && in.hostSupportsOnDemand;
  const int textCode = text.empty() ? kResultFieldEmpty : kResultWideString;
  if (in.deferred) {
    if ((d.ProcessDirsOnChangeDir && !in.refreshContext) || (d.ProcessDirsOnCtrlR && in.refreshContext)) {
      text = Placed(std::move(text), d.UptodateStatusCalculating, d.UptodateStatusAddToEndOfLine);
      return kResultDelayed;
    }
    return onDemandAnswer ? kResultOnDemand : textCode;
  }
  if (onDemandAnswer && !in.panelSort && in.isFolder && WantsFreshnessWork(in.field, in.scanWanted))
    return kResultOnDemand;
  return textCode;
}

std::optional<freshness::CacheWrite> DecideCacheWrite(const AnsweredRequest& r, const freshness::CacheContext& ctx) {
  if (ctx.CacheArrLength <= 0 || r.panelSort) return std::nullopt;
  const bool freshness = IsFreshnessField(r.field);
  freshness::CacheWrite w;
  w.isFolder = r.isFolder;
  if (r.fromCache) {
    if (!freshness) return std::nullopt;  // a cached type text is not renewed by its own hit
    w.resultCodeOnly = true;
    w.lastResult = static_cast<int8_t>(r.resultCode);
    return w;
  }
  // A file's answer of fields 1 and 6 is never kept and never the on-demand
  // code: it updates a slot that holds the file, and takes over none that
  // holds another path's texts.
  if (freshness && !r.isFolder) {
    w.resultCodeOnly = true;
    w.lastResult = static_cast<int8_t>(r.resultCode);
    return w;
  }
  // Type texts are renewed in every context, so requests in the refresh
  // context keep them current too.
  if (!freshness && !(IsAttributeField(r.field) && ctx.UseCacheForAttributes)) return std::nullopt;

  if (r.field == kFieldType) w.typeText = r.answer;
  if (r.field == kFieldTypeSort) w.typeSortText = r.answer;
  if (freshness) {
    // A failed scan or a date that could not be written must scan again next
    // time, so only a finished scan leaves a freshness text; so does a field-1
    // request that skipped its freshness work because field 6 did it. A walk
    // the host stopped (it moved on) saw part of the folder at most: kept,
    // its "no change" would stand for the whole folder for the cache's
    // lifetime, and the folder would not be walked on the next visit.
    const bool keepText = r.scan.ran && !r.deferred && r.scan.succeeded && !r.scan.stopped &&
                          r.scan.status != freshness::kScanWriteFailed &&
                          r.scan.status != freshness::kScanChangedMeanwhile &&
                          (r.field == kFieldUpdateDirsOnly || r.scanWanted);
    if (keepText) {
      freshness::CacheWrite::Fresh f;
      f.text = r.answer;
      f.storedBy = r.field == kFieldAgeUpdateDirs ? freshness::kCacheFreshByAge : freshness::kCacheFreshByUpdate;
      f.statusShown = r.statusShown;
      f.mode = ctx.ModeCurrent;
      f.time = ctx.now;
      w.fresh = f;
    }
    w.lastResult = static_cast<int8_t>(r.resultCode);
  }
  if (r.groupName) w.groupText = r.groupName;
  return w;
}

}  // namespace plugin
