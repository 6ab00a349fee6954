#include <windows.h>

#include <cstring>
#include <string>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/host_buffer.h"
#include "KalimoProcs/regional_win.h"
#include "KalimoProcs/step_marks.h"
#include "KalimoProcs/time_source.h"
#include "config/settings_startup.h"
#include "config/settings_store.h"
#include "freshness/dir_cache.h"
#include "freshness/drive_type.h"
#include "lock/lock_column.h"
#include "plugin/catalogue.h"
#include "plugin/entry_points.h"
#include "plugin/first_display_delay.h"
#include "plugin/main_thread.h"
#include "plugin/notifications.h"
#include "plugin/pipeline.h"
#include "plugin/process_state.h"
#include "size/size_column.h"

namespace plugin {
namespace {

// The wide buffer of an 8-bit request is sized by the host's length; no text
// the plugin makes comes near this many characters, so larger lengths are cut.
constexpr int kMaxWideChars = 32768;

bool IsSizeOrLockField(int field) {
  return field == kFieldESize || field == kFieldESizeDirect || field == kFieldLocked;
}

// The search service's folder sizes for the size columns.
constexpr sizecol::FolderSizeService kFolderSizeService{&everything::EvCachedFolderSize,
                                                       &everything::EvFolderSizeQuick, &everything::EvFolderSize};

// The size and lock columns answer both request kinds themselves; `wide`
// tells them which text form the host's buffer takes. The first-display
// delay belongs to the entry points: a field-7 request is offered to it here,
// once the size column has read the item.
int AnswerSizeOrLock(text::TextView path, int field, int unitIndex, void* value, int maxLength, int flags,
                     bool wide) {
  const config::SnapshotPtr snapshot = config::Current();
  const config::Settings& settings = snapshot->settings;
  stepmarks::Mark("settings");
  if (field == kFieldLocked) return lockcol::GetLockValue(path, flags, maxLength, value, settings);
  sizecol::SizeRequest request;
  request.path = path;
  request.unitIndex = unitIndex;
  request.flags = flags;
  request.buffer = value;
  request.length = maxLength;
  request.wide = wide;
  request.direct = field == kFieldESizeDirect;
  request.useEverythingSize = settings.everything.UseEverythingSize;
  request.service = kFolderSizeService;
  request.onHostMainThread = &IsHostMainWindowThread;
  const sizecol::SizeProgress progress = sizecol::BeginSize(request);
  stepmarks::Mark("attribute query, service's kept size");
  if (progress.answered) return *progress.answered;
  if (progress.mayBeDelayed && firstdisplay::Claim(path, kFieldESize, flags)) return sizecol::AnswerDelayed(request);
  stepmarks::Mark("first-display and burst checks");
  const int rc = sizecol::FinishSize(request, progress);
  stepmarks::Mark("column value");
  return rc;
}

void AdoptSettings(const config::SnapshotPtr& snapshot) {
  const config::EverythingSection& e = snapshot->settings.everything;
  // The client first: the log's first line names the service class it chose.
  everything::EvConfigure({e.EverythingTimeoutMs, e.EverythingCacheTTLMs, e.InstanceName});
  everything::EvSetDebugLog(snapshot->debugLog);
  SetModeFromSettings(snapshot->settings.modeSwitch.ModeCurrent);
}

// Runs inside the exception guard: a failure to build the line (no memory)
// must not let a second exception cross the interface.
void LogException(int field, int flags, text::TextView path) noexcept {
  try {
    if (!everything::EvLogEnabled()) return;
    everything::EvLog("GetAgeValue: exception field=" + std::to_string(field) + " flags=" + std::to_string(flags) +
                      " path=" + ansi::FromText(path));
  } catch (...) {
  }
}

}  // namespace

void StartUp(const text::Text& pluginDir) {
  try {
    Process().settingsPath = pluginDir + u"Kalimo.ini";
    patterns::LoadRegionalFormatSettings();
    everything::EvStartModule();  // before the settings: their load switches the log
    config::Publish(config::StartUp(Process().settingsPath));
    config::SnapshotPtr current = config::Current();
    AdoptSettings(current);
    freshness::AllocateDirCache(current->settings.options.CacheArrLength);
    lockcol::InitLockTable();
    firstdisplay::Enable();
    ForgetHostWindowAnswers();
    freshness::OpenDateWrites(Process().dateWrites);
  } catch (...) {
    // Out of memory while loading a library: run on what was made so far.
  }
}

void ShutDown() {
  freshness::CloseDateWrites(Process().dateWrites);
  everything::EvEndModule();
  freshness::ForgetDriveTypes();
  firstdisplay::Disable();
  lockcol::DeleteLockTable();
  freshness::ReleaseDirCache();
  ResetNotifyState();
  config::Publish(nullptr);
  ResetProcessState();
}

int GetSupportedField(int fieldIndex, char* fieldName, char* units, int maxLength) {
  try {
    return SupportedField(fieldIndex, fieldName, units, maxLength, config::Current()->settings);
  } catch (...) {
    return 0;
  }
}

int GetSupportedFieldFlags(int fieldIndex) { return SupportedFieldFlags(fieldIndex); }

int GetValueW(const char16_t* path, int fieldIndex, int unitIndex, void* value, int maxLength, int flags) {
  if (!IsField(fieldIndex)) return kResultNoSuchField;
  // The host's text, read where it lies: it stays put for the call.
  const text::TextView p = path ? text::TextView(path) : text::TextView();
  try {
    stepmarks::Mark("entry: path");
    if (IsSizeOrLockField(fieldIndex))
      return AnswerSizeOrLock(p, fieldIndex, unitIndex, value, maxLength, flags, true);
    return AnswerValue(p, fieldIndex, value, maxLength, flags);
  } catch (...) {
    if (fieldIndex == kFieldAge || fieldIndex == kFieldAgeUpdateDirs) LogException(fieldIndex, flags, p);
    return kResultFileError;
  }
}

int GetValueA(const char* path, int fieldIndex, int unitIndex, void* value, int maxLength, int flags) {
  // No such field: the buffer is left alone, as the wide request leaves it.
  if (!IsField(fieldIndex)) return kResultNoSuchField;
  try {
    text::Text p = path ? ansi::ToText(path) : text::Text();
    if (IsSizeOrLockField(fieldIndex))
      return AnswerSizeOrLock(p, fieldIndex, unitIndex, value, maxLength, flags, false);
    int chars = maxLength < 0 ? 0 : (maxLength > kMaxWideChars ? kMaxWideChars : maxLength);
    std::u16string wide(size_t(chars) + 1, u'\0');
    int rc = GetValueW(p.c_str(), fieldIndex, unitIndex, wide.data(), chars * 2, flags);
    if (rc == kResultWideString) rc = kResultString;
    std::string narrow = ansi::FromText(wide.c_str());
    hostbuffer::CopyText8(narrow, value, maxLength);
    return rc;
  } catch (...) {
    return kResultFileError;
  }
}

int GetDefaultSortOrder(int fieldIndex) {
  int order = 1;
  try {
    if (fieldIndex == kFieldAge || fieldIndex == kFieldAgeUpdateDirs || fieldIndex == kFieldAgeSort) {
      if (config::Current()->settings.ageSort.AgeField_ReverseSort) order = -1;
      firstdisplay::Arm();
      if (everything::EvLogEnabled())
        everything::EvLog("FirstDisplayDelay: armed by sort field=" + std::to_string(fieldIndex));
    }
    Process().LastCallTime.store(timesource::Now());
  } catch (...) {
  }
  return order;
}

void SetDefaultParams(const HostParams* params) {
  if (params)
    Process().HostSupportsOnDemand.store(HostVersionSupportsOnDemand(params->versionLow, params->versionHigh));
}

void SendStateInformationW(int state, const char16_t* path) {
  try {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    Modifiers held{(keys[VK_SHIFT] & 0x80) != 0, (keys[VK_CONTROL] & 0x80) != 0, (keys[VK_MENU] & 0x80) != 0};
    NotificationFollowUp next = OnStateNotification(state, held, config::Current()->settings);
    if (next.invalidateEverything) everything::EvInvalidateCache();
    // A search service started since the last look is looked for again.
    everything::EvForgetMissingService();
    // Once: the cache table's pages, before the first panel's requests meet them one by one.
    freshness::WarmProcessDirCache();
    if (next.clearLockTable) lockcol::ClearNetTable();
    if (next.forgetDriveTypes) freshness::ForgetDriveTypes();
    // A thread may have become or stopped being the host's main window
    // thread since the last notification; it is asked again.
    ForgetHostWindowAnswers();
    if (next.reloadSettings) {
      if (config::SnapshotPtr reloaded = config::ReloadSettings(Process().settingsPath)) AdoptSettings(reloaded);
    }
    Process().LastCallTime.store(timesource::Now());
  } catch (...) {
  }
}

void StopGetValueW(const char16_t*) { Process().StopFlag.store(true); }

void PluginUnloading() {
  try {
    Process().StopFlag.store(true);
    // Waits for a date write under way; none follows.
    freshness::CloseDateWrites(Process().dateWrites);
    everything::EvBeginUnload();
    if (!config::Current()->settings.modeSwitch.ModeResetAfterTCRestart)
      config::SaveModeCurrent(Process().settingsPath, CurrentNotifyState().ModeCurrent);
    firstdisplay::Disable();
    lockcol::DeleteLockTable();
  } catch (...) {
  }
}

}  // namespace plugin
