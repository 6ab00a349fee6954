#pragma once
// Every setting of Kalimo.ini in its working form. Members carry the INI key
// names; sections are nested records. Default member values are the built-in
// values (the ones a new settings file receives), already past the
// underscore-to-space rule where that rule applies.
#include <array>
#include <cstdint>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace config {

using daystamp::DayStamp;
using text::Text;

// The three plural forms of one unit suffix (index 0..2 = forms 1..3).
struct TypeSuffixes {
  std::array<Text, 3> forms;

  bool operator==(const TypeSuffixes&) const = default;
};

struct OptionsSection {
  int CacheArrLength = 65535;
  bool ReloadIniOnCtrlR = false;
  bool UseCacheForAttributes = true;
  bool UseLockedField = true;
  Text Language = u"eng";

  bool operator==(const OptionsSection&) const = default;
};

struct EverythingSection {
  bool UseEverything = true;
  bool UseEverythingSize = false;
  int EverythingTimeoutMs = 300;
  int EverythingCacheTTLMs = 30000;  // EverythingCacheTTLSec x 1000
  Text InstanceName;                 // a named service instance; not in a new file

  bool operator==(const EverythingSection&) const = default;
};

struct ProcessDirectoriesSection {
  int TryToSaveCreationDate = 2;
  bool ShowUptodateStatuses = true;
  bool UptodateStatusAddToEndOfLine = false;
  Text UptodateStatusCalculating = u"\u00B7 ";
  Text UptodateStatusDateChangedYng = u"+ ";
  Text UptodateStatusDateChangedOld = u"\u2013 ";
  Text UptodateStatusDirLocked = u"x ";
  Text UptodateStatusNoChanges = u"";
  Text UptodateStatusNoChangesOnDemand = u"ok ";
  Text UptodateStatusExcludedOnDemand = u"skip ";
  bool ProcessDirsOnChangeDir = true;
  bool ProcessDirsOnCtrlR = true;
  bool ProcessDirsOnDemand = true;
  bool BeepOnDemand = false;
  DayStamp MarginForChangeDateTime = 60.0 / 86400.0;
  int DepthLevels = 1;
  int MaxFilesToCheck = 1500;
  bool AllowDriveCDRom = false;
  bool AllowDriveNetwork = false;
  bool AllowDriveRemovable = false;
  int OnDemandDepthLevels = 100;
  int OnDemandMaxFilesToCheck = -1;
  bool OnDemandAllowDriveCDRom = false;
  bool OnDemandAllowDriveNetwork = true;
  bool OnDemandAllowDriveRemovable = true;
  DayStamp CacheTTLSecForUpdatedDirs = 5.0 / 86400.0;
  DayStamp CacheTTLSec = 600.0 / 86400.0;
  Text ExcludeDirs;
  // Record every folder date in Kalimo-dates.log beside the settings file
  // before it is written. On unless the key says 0; a new settings file does
  // not carry it.
  bool DateJournal = true;

  bool operator==(const ProcessDirectoriesSection&) const = default;
};

struct LockedFieldSection {
  Text Access = u"Access";
  Text Locked = u"Locked";
  Text NotFound = u"Not found";
  bool AllowDriveNetwork = false;
  bool AllowDriveRemovable = false;
  bool AllowDriveCDRom = false;
  int NetCacheTTLMs = 5000;  // NetCacheTTLSec x 1000

  bool operator==(const LockedFieldSection&) const = default;
};

struct AgeFieldSection {
  int WhichDateUseForFiles = 2;
  int WhichDateUseForDirs = 2;
  Text StrNoDateTime = u"\u2014";
  Text AgeLeadingChar = u" ";  // empty: no fill character

  bool operator==(const AgeFieldSection&) const = default;
};

struct ModeSwitchSection {
  int ModeCurrent = 1;  // as read; may lie outside 1..3 (see ModeIndex)
  int ModesUsed = 3;
  bool ModeResetWhenDirChanged = true;
  bool ModeResetAfterTCRestart = true;
  bool UseCTRLForChangeMode = false;
  bool UseALTForChangeMode = false;
  bool UseSHIFTForChangeMode = true;

  bool operator==(const ModeSwitchSection&) const = default;
};

// Units of the age ladder, in ladder order.
enum AgeUnit { kSec, kMin, kHour, kDay, kMonth, kYear, kUnitCount };

struct AgeModeSection {
  // ThresholdSec .. ThresholdYear as DayStamp durations; 0 never applies.
  std::array<DayStamp, kUnitCount> thresholds{};
  std::array<TypeSuffixes, kUnitCount> suffixes;
  Text FullDateTimeFormat;
  Text SuffixFull;

  bool operator==(const AgeModeSection&) const = default;
};

struct AgeSortSection {
  bool AgeField_SortByGroupEnabled = true;
  bool AgeField_SortByAttrEnabled = true;
  bool AgeField_SortDirsByAttr = true;
  bool AgeField_SortDirsByTime = true;
  bool AgeField_AddFileNameForSort = true;
  bool AgeField_ReverseSort = true;

  bool operator==(const AgeSortSection&) const = default;
};

struct TypeFieldSection {
  bool DontShowAttrArchive = true;
  Text NoAttributeChar = u"\u2013";  // one character, two units for a surrogate pair
  int GroupedShowMode = 1;
  Text GroupedStrRaised = u"\u00B7  ";
  Text GroupedStrLowered;

  bool operator==(const TypeFieldSection&) const = default;
};

struct TypeSortSection {
  bool TypeField_SortByGroupEnabled = true;
  bool TypeField_SortByAttrEnabled = true;
  bool TypeField_SortDirsByAttr = true;
  uint32_t LowerFoldersAttr = 2;
  uint32_t LowerFilesAttr = 2;
  uint32_t RiseFoldersAttr = 0;
  uint32_t RiseFilesAttr = 0;
  bool TypeField_AddFileNameForSort = true;
  bool UnderscoreRiseHack = true;
  bool GroupsSortPriorityForDirs = true;
  bool GroupsSortPriorityForFiles = false;

  bool operator==(const TypeSortSection&) const = default;
};

struct Settings {
  OptionsSection options;
  EverythingSection everything;
  ProcessDirectoriesSection dirs;
  LockedFieldSection locked;
  AgeFieldSection age;
  ModeSwitchSection modeSwitch;
  std::array<AgeModeSection, 3> modes = BuiltInModes();  // modes 1..3 at index 0..2
  AgeSortSection ageSort;
  TypeFieldSection typeField;
  TypeSortSection typeSort;
  Text languagePrefix;  // derived from Language: empty for "eng", else Language + "_"

  static std::array<AgeModeSection, 3> BuiltInModes();

  bool operator==(const Settings&) const = default;
};

// Brings a display mode into 1..3 for indexing the per-mode settings: values
// outside that range count as mode 1.
inline int ModeIndex(int mode) { return (mode >= 1 && mode <= 3) ? mode - 1 : 0; }

}  // namespace config
