#include <windows.h>

#include <optional>
#include <string>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/host_buffer.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/step_marks.h"
#include "KalimoProcs/time_source.h"
#include "config/settings_store.h"
#include "freshness/date_journal.h"
#include "freshness/dir_cache.h"
#include "freshness/dir_scan.h"
#include "freshness/drive_type.h"
#include "freshness/item_probes.h"
#include "plugin/catalogue.h"
#include "plugin/first_display_delay.h"
#include "plugin/host_interface.h"
#include "plugin/main_thread.h"
#include "plugin/notifications.h"
#include "plugin/pipeline.h"
#include "plugin/pipeline_steps.h"
#include "plugin/process_state.h"

namespace plugin {
namespace {

using daystamp::DayStamp;

freshness::FolderAgeAnswer ServiceFolderAge(TextView path, bool notReparse, DayStamp& newest) {
  switch (everything::EvFolderAgeAnswer(path, notReparse, newest)) {
    case everything::EvAgeAnswer::Answered: return freshness::FolderAgeAnswer::kAnswered;
    case everything::EvAgeAnswer::NoAnswer: return freshness::FolderAgeAnswer::kNoUsableAnswer;
    case everything::EvAgeAnswer::NoService: break;
  }
  return freshness::FolderAgeAnswer::kNoService;
}

// Runs the tree scan with the ordinary or the on-demand limits; the beeps
// tell the user that an on-demand scan runs.
ScanOutcome RunScan(TextView path, bool onDemand, const config::Snapshot& snapshot, freshness::DirCache* cache,
                    const std::optional<freshness::ProbedTimes>& probed, DayStamp& itemTime) {
  const config::ProcessDirectoriesSection& d = snapshot.settings.dirs;
  const bool beep = onDemand && d.BeepOnDemand;
  if (beep) Beep(100, 20);
  const ScanLimits limits = ChooseScanLimits(onDemand, d);
  ProcessState& process = Process();
  process.StopFlag.store(false);
  // Judged where the folder really is: a link higher up its path can lead
  // from a fixed drive's letter to a network share. The walk judges each
  // folder it writes again, by the folder's own final path.
  if (!limits.drives.AllowsAll() && !limits.drives.Allows(freshness::DriveTypeWhereParentIs(path)))
    return DriveNotAllowed();

  freshness::ScanContext context;
  context.excludes = &snapshot.excludes;
  context.stop = &process.StopFlag;
  context.cache = cache;
  context.margin = d.MarginForChangeDateTime;
  context.useEverything = snapshot.settings.everything.UseEverything;
  // The search service's newest date inside a folder (tests may stand in for it).
  context.folderAge = process.folderAgeForTesting.load();
  if (!context.folderAge) context.folderAge = &ServiceFolderAge;
  context.drives = limits.drives;
  context.writeGate = &process.dateWrites;
  if (d.DateJournal) context.journalPath = DateJournalPath(process.settingsPath);
  context.probed = probed;
  freshness::ScanFn scan = process.scanForTesting.load();
  if (!scan) scan = &freshness::ScanDirTree;
  int budget = limits.budget;
  stepmarks::Mark("walk: drive type and limits");
  ScanOutcome out;
  out.ran = true;
  out.succeeded = scan(path, limits.depth, budget, d.TryToSaveCreationDate, itemTime, out.status, false, context);
  out.stopped = process.StopFlag.load();
  if (beep) {
    Sleep(50);
    Beep(200, 20);
  }
  return out;
}

void LogAgeValue(int field, int flags, bool panelSort, int rc, TextView value, TextView path) {
  if (!everything::EvLogEnabled()) return;
  everything::EvLog("GetAgeValue: field=" + std::to_string(field) + " flags=" + std::to_string(flags) +
                    " panelSort=" + (panelSort ? "True" : "False") + " rc=" + std::to_string(rc) +
                    " value=" + ansi::FromText(value) + " path=" + ansi::FromText(path));
}

int AnswerDelayedByFirstDisplay(void* buffer, int maxLength) {
  hostbuffer::CopyText16(u"", buffer, maxLength);
  return kResultDelayed;
}

}  // namespace

text::Text DateJournalPath(text::TextView settingsPath) {
  const size_t cut = settingsPath.find_last_of(u"\\/");
  const text::TextView dir = cut == text::TextView::npos ? text::TextView() : settingsPath.substr(0, cut + 1);
  return text::Text(dir) + freshness::kJournalFileName;
}

int AnswerValue(TextView path, int field, void* buffer, int maxLength, int flags) {
  // One settings snapshot, one notification snapshot and one cache table for
  // the whole request.
  const config::SnapshotPtr snapshot = config::Current();
  const config::Settings& s = snapshot->settings;
  const NotifyState ns = CurrentNotifyState();
  ProcessState& process = Process();
  const std::shared_ptr<freshness::DirCache> cache = freshness::ProcessDirCache();
  const bool delayAccepted = (flags & kFlagDelayIfSlow) != 0;
  const bool freshField = IsFreshnessField(field);
  const bool ageField = field == kFieldAge || field == kFieldAgeUpdateDirs;
  stepmarks::Mark("settings, notification state, cache table");

  // The host sorting by a freshness column from its main thread never waits for a walk.
  const bool panelSort = freshField && !delayAccepted && IsHostMainWindowThread();
  stepmarks::Mark("host-window test");

  if (ageField && !delayAccepted) firstdisplay::BurstDetector();
  if (field == kFieldAge && firstdisplay::Claim(path, field, flags)) return AnswerDelayedByFirstDisplay(buffer, maxLength);
  stepmarks::Mark("first-display and burst checks");

  // One reading of the clock serves the whole request, and a second one
  // after a walk, which can take a while. "Age Sort" shows no age and counts
  // for no pause of the host: it needs none.
  const bool clockNeeded = field != kFieldAgeSort;
  const timesource::LocalReading clock = clockNeeded ? timesource::NowWithOffset() : timesource::LocalReading{};
  DayStamp now = clock.now;
  stepmarks::Mark("clock");
  freshness::CacheContext ctx = CacheContextFor(ns, s, process.LastCallTime.load(), now);
  freshness::CacheLookup hit = freshness::Lookup(cache.get(), path, field, ctx);
  const bool fromCache = hit.hit;
  const bool onDemand = hit.onDemand;
  const bool scanWanted = !hit.skipFreshWork;
  bool isFolder = hit.folderKnown && hit.isFolder;
  stepmarks::Mark("cache lookup");

  if (field == kFieldAgeUpdateDirs && !fromCache && firstdisplay::Claim(path, field, flags))
    return AnswerDelayedByFirstDisplay(buffer, maxLength);
  stepmarks::Mark("first-display and burst checks");

  Text text;
  columns::GroupResult group;
  bool groupLookedUp = false;
  bool deferred = false, statusShown = false;
  ScanOutcome scan;
  if (fromCache) {
    // A group name is kept with its "no group" placeholder, which the column shows as nothing.
    text = field == kFieldGroupName ? columns::GroupNameText(hit.text) : std::move(hit.text);
  } else {
    uint32_t attributes = 0;
    DayStamp itemTime = 0;
    freshness::ProbedTimes read;
    std::optional<freshness::ProbedTimes> probed;
    if (IsAttributeField(field)) {
      // The type columns show no date: the attributes are all they need,
      // and the local-time conversion of a date nobody shows is saved.
      attributes = freshness::GetAttributesOnly(path);
    } else if (freshness::GetItemTimeAndAttributes(path, s.age.WhichDateUseForFiles, s.age.WhichDateUseForDirs,
                                                   attributes, itemTime, &read,
                                                   clockNeeded ? &clock.localOffset : nullptr)) {
      probed = read;
    } else {
      attributes = freshness::GetAttributesOnly(path);
      itemTime = freshness::GetFileTimeByFind(path, s.age.WhichDateUseForFiles);
    }
    isFolder = attributes::IsFolder(attributes);
    stepmarks::Mark("probe: date to local time");

    switch (DecideScan({field, isFolder, panelSort, ns.DirProcessingAllowed, scanWanted, delayAccepted})) {
      case ScanDecision::Defer: deferred = true; break;
      case ScanDecision::Run:
        scan = RunScan(path, onDemand, *snapshot, cache.get(), probed, itemTime);
        now = timesource::Now();
        break;
      case ScanDecision::None: break;
    }
    stepmarks::Mark("scan decision, walk");

    ColumnText column = ComposeColumnText(
        {field, paths::LastComponent(path), attributes, isFolder, itemTime, now, ns.ModeCurrent}, *snapshot);
    text = std::move(column.text);
    group = std::move(column.group);
    groupLookedUp = column.groupLookedUp;
    if (scan.ran) text = AddStatusMarker(std::move(text), scan, onDemand, s.dirs, statusShown);
    stepmarks::Mark("column text");
  }

  const int rc = ChooseResultCode(
      text, {field, deferred, ns.RefreshContext, process.HostSupportsOnDemand.load(), panelSort, isFolder, scanWanted},
      s.dirs);
  hostbuffer::CopyText16(text, buffer, maxLength);
  stepmarks::Mark("result code, copy");

  AnsweredRequest answered;
  answered.field = field;
  answered.answer = text;
  answered.resultCode = rc;
  answered.isFolder = isFolder;
  // The placeholder of an item in no named group is kept as well: otherwise
  // "Group Name" of such a file is worked out on every redraw, and a name
  // that a reload took away would go on being answered from the cache.
  if (groupLookedUp) answered.groupName = TextView(group.groupName);
  answered.fromCache = fromCache;
  answered.scanWanted = scanWanted;
  answered.deferred = deferred;
  answered.scan = scan;
  answered.statusShown = statusShown;
  answered.panelSort = panelSort;
  ctx.now = now;
  if (auto write = DecideCacheWrite(answered, ctx)) freshness::Store(cache.get(), path, *write);
  stepmarks::Mark("cache store");

  if (field != kFieldAgeSort) process.LastCallTime.store(now);
  if (ageField) LogAgeValue(field, flags, panelSort, rc, text, path);
  stepmarks::Mark("last-call time, log");
  return rc;
}

}  // namespace plugin
