/*
 * Holds the built-in settings as one constant table and turns it into the text of a new settings
 * file. The table is replayed row by row through IniSetValue into an empty IniDocument,
 * SerializeIni turns that document into bytes, and ReplaceFileContents puts them on disk. Nothing
 * is sorted on the way, so the order of the rows alone decides where sections and keys appear. The
 * same table is handed out as a span for callers that want to walk the rows themselves.
 */
#include "config/default_settings.h"

#include "config/ini_file.h"

namespace config {
namespace {

// Section names are given without brackets, since SerializeIni adds them. Sharing one constant per
// section matters because IniSetValue does not reject an unknown name: a misspelt one would
// quietly start another section.
constexpr const char16_t* kOptions = u"Options";
constexpr const char16_t* kLocked = u"Locked Field";
constexpr const char16_t* kEverything = u"Everything";
constexpr const char16_t* kDirs = u"Process Directories";
// Sections are matched by their whole name, so this one and the longer names below that begin with
// the same words are separate sections with their own keys.
constexpr const char16_t* kAge = u"Age Field";
constexpr const char16_t* kSwitch = u"Age Field (Mode Switch)";
constexpr const char16_t* kMode1 = u"Age Field (Mode 1)";
constexpr const char16_t* kMode2 = u"Age Field (Mode 2)";
constexpr const char16_t* kMode3 = u"Age Field (Mode 3)";
constexpr const char16_t* kAgeSort = u"Age Sort Field";
constexpr const char16_t* kType = u"Type Field";
constexpr const char16_t* kTypeSort = u"Type Sort Field";
constexpr const char16_t* kFileGroups = u"FileGroups";
constexpr const char16_t* kDirGroups = u"DirGroups";

// Row order is file order. A row whose section already exists is added at the end of that section,
// which is how the suffixes of Mode 1 land below its six thresholds although the Mode 2 and Mode 3
// thresholds stand between them here. Numbers are kept as text because they are copied into the
// file unchanged, and an empty value still produces a line, such as ExcludeDirs= with nothing
// after the sign. Within one section a repeated key would overwrite the earlier value instead of
// adding a line.
constexpr DefaultSetting kDefaults[] = {
    {kOptions, u"CacheArrLength", u"65535"},
    {kOptions, u"ReloadIniOnCtrlR", u"0"},
    {kOptions, u"UseCacheForAttributes", u"1"},
    {kOptions, u"UseLockedField", u"1"},
    {kOptions, u"Language", u"eng"},

    {kLocked, u"Access", u"Access"},
    {kLocked, u"Locked", u"Locked"},
    {kLocked, u"NotFound", u"Not_found"},
    {kLocked, u"AllowDriveNetwork", u"0"},
    {kLocked, u"AllowDriveRemovable", u"0"},
    {kLocked, u"AllowDriveCDRom", u"0"},
    {kLocked, u"NetCacheTTLSec", u"5"},

    {kEverything, u"UseEverything", u"1"},
    {kEverything, u"UseEverythingSize", u"0"},
    {kEverything, u"EverythingTimeoutMs", u"300"},
    {kEverything, u"EverythingCacheTTLSec", u"30"},

    {kDirs, u"TryToSaveCreationDate", u"2"},
    {kDirs, u"ShowUptodateStatuses", u"1"},
    {kDirs, u"UptodateStatusAddToEndOfLine", u"0"},
    {kDirs, u"UptodateStatusCalculating", u"\u00B7_"},
    {kDirs, u"UptodateStatusDateChangedYng", u"+_"},
    {kDirs, u"UptodateStatusDateChangedOld", u"\u2013_"},
    {kDirs, u"UptodateStatusDirLocked", u"x_"},
    {kDirs, u"UptodateStatusNoChanges", u""},
    {kDirs, u"UptodateStatusNoChangesOnDemand", u"ok_"},
    {kDirs, u"UptodateStatusExcludedOnDemand", u"skip_"},
    {kDirs, u"ProcessDirsOnChangeDir", u"1"},
    {kDirs, u"ProcessDirsOnCtrlR", u"1"},
    {kDirs, u"ProcessDirsOnDemand", u"1"},
    {kDirs, u"BeepOnDemand", u"0"},
    {kDirs, u"MarginForChangeDateTime", u"60"},
    {kDirs, u"DepthLevels", u"1"},
    {kDirs, u"MaxFilesToCheck", u"1500"},
    {kDirs, u"AllowDriveCDRom", u"0"},
    {kDirs, u"AllowDriveNetwork", u"0"},
    {kDirs, u"AllowDriveRemovable", u"0"},
    {kDirs, u"OnDemandDepthLevels", u"100"},
    {kDirs, u"OnDemandMaxFilesToCheck", u"-1"},
    {kDirs, u"OnDemandAllowDriveCDRom", u"0"},
    {kDirs, u"OnDemandAllowDriveNetwork", u"1"},
    {kDirs, u"OnDemandAllowDriveRemovable", u"1"},
    {kDirs, u"CacheTTLSecForUpdatedDirs", u"5"},
    {kDirs, u"CacheTTLSec", u"600"},
    {kDirs, u"ExcludeDirs", u""},

    {kAge, u"WhichDateUseForFiles", u"2"},
    {kAge, u"WhichDateUseForDirs", u"2"},
    {kAge, u"StrNoDateTime", u"\u2014"},
    {kAge, u"AgeLeadingChar", u"_"},

    {kSwitch, u"ModeCurrent", u"1"},
    {kSwitch, u"ModesUsed", u"3"},
    {kSwitch, u"ModeResetWhenDirChanged", u"1"},
    {kSwitch, u"ModeResetAfterTCRestart", u"1"},
    {kSwitch, u"UseCTRLForChangeMode", u"0"},
    {kSwitch, u"UseALTForChangeMode", u"0"},
    {kSwitch, u"UseSHIFTForChangeMode", u"1"},

    {kMode1, u"ThresholdSec", u"60"},
    {kMode1, u"ThresholdMin", u"600"},
    {kMode1, u"ThresholdHour", u"24"},
    {kMode1, u"ThresholdDay", u"90"},
    {kMode1, u"ThresholdMonth", u"0"},
    {kMode1, u"ThresholdYear", u"0"},
    {kMode2, u"ThresholdSec", u"0"},
    {kMode2, u"ThresholdMin", u"0"},
    {kMode2, u"ThresholdHour", u"0"},
    {kMode2, u"ThresholdDay", u"0"},
    {kMode2, u"ThresholdMonth", u"0"},
    {kMode2, u"ThresholdYear", u"0"},
    {kMode3, u"ThresholdSec", u"0"},
    {kMode3, u"ThresholdMin", u"0"},
    {kMode3, u"ThresholdHour", u"0"},
    {kMode3, u"ThresholdDay", u"0"},
    {kMode3, u"ThresholdMonth", u"0"},
    {kMode3, u"ThresholdYear", u"0"},

    {kMode1, u"SuffixSec1", u"_s"},
    {kMode1, u"SuffixSec2", u"_s"},
    {kMode1, u"SuffixSec3", u"_s"},
    {kMode1, u"SuffixMin1", u"_m"},
    {kMode1, u"SuffixMin2", u"_m"},
    {kMode1, u"SuffixMin3", u"_m"},
    {kMode1, u"SuffixHour1", u"_h"},
    {kMode1, u"SuffixHour2", u"_h"},
    {kMode1, u"SuffixHour3", u"_h"},
    {kMode1, u"SuffixDay1", u"_day"},
    {kMode1, u"SuffixDay2", u"_days"},
    {kMode1, u"SuffixDay3", u"_days"},
    {kMode1, u"SuffixMonth1", u"_M"},
    {kMode1, u"SuffixMonth2", u"_M"},
    {kMode1, u"SuffixMonth3", u"_M"},
    {kMode1, u"SuffixYear1", u"_Y"},
    {kMode1, u"SuffixYear2", u"_Y"},
    {kMode1, u"SuffixYear3", u"_Y"},
    {kMode1, u"FullDateTimeFormat", u"yyyy.mm"},
    {kMode1, u"SuffixFull", u""},

    {kMode2, u"SuffixSec", u"_s"},
    {kMode2, u"SuffixMin", u"_m"},
    {kMode2, u"SuffixHour", u"_h"},
    {kMode2, u"SuffixDay", u"_d"},
    {kMode2, u"SuffixMonth", u"_M"},
    {kMode2, u"SuffixYear", u"_Y"},
    {kMode2, u"FullDateTimeFormat", u"yyyy.mm.dd"},
    {kMode2, u"SuffixFull", u""},

    {kMode3, u"SuffixSec", u"_s"},
    {kMode3, u"SuffixMin", u"_m"},
    {kMode3, u"SuffixHour", u"_h"},
    {kMode3, u"SuffixDay", u"_d"},
    {kMode3, u"SuffixMonth", u"_M"},
    {kMode3, u"SuffixYear", u"_Y"},
    {kMode3, u"FullDateTimeFormat", u"hh:nn"},
    {kMode3, u"SuffixFull", u""},

    {kAgeSort, u"AgeField_SortByGroupEnabled", u"1"},
    {kAgeSort, u"AgeField_SortByAttrEnabled", u"1"},
    {kAgeSort, u"AgeField_SortDirsByAttr", u"1"},
    {kAgeSort, u"AgeField_SortDirsByTime", u"1"},
    {kAgeSort, u"AgeField_AddFileNameForSort", u"1"},
    {kAgeSort, u"AgeField_ReverseSort", u"1"},

    {kType, u"DontShowAttrArchive", u"1"},
    {kType, u"NoAttributeChar", u"\u2013"},
    {kType, u"GroupedShowMode", u"1"},
    {kType, u"GroupedStrRaised", u"\u00B7__"},
    {kType, u"GroupedStrLowered", u""},

    {kTypeSort, u"TypeField_SortByGroupEnabled", u"1"},
    {kTypeSort, u"TypeField_SortByAttrEnabled", u"1"},
    {kTypeSort, u"TypeField_SortDirsByAttr", u"1"},
    {kTypeSort, u"LowerFoldersAttr", u"2"},
    {kTypeSort, u"LowerFilesAttr", u"2"},
    {kTypeSort, u"RiseFoldersAttr", u"0"},
    {kTypeSort, u"RiseFilesAttr", u"0"},
    {kTypeSort, u"TypeField_AddFileNameForSort", u"1"},
    {kTypeSort, u"UnderscoreRiseHack", u"1"},
    {kTypeSort, u"GroupsSortPriorityForDirs", u"1"},
    {kTypeSort, u"GroupsSortPriorityForFiles", u"0"},

    {kFileGroups, u"MaxGroupsCount", u"100"},
    {kFileGroups, u"MiddleGroupNum", u"50"},
    {kFileGroups, u"01", u"ext1, ext2, ext3"},
    {kFileGroups, u"01_name", u"Test file group"},

    {kDirGroups, u"MaxGroupsCount", u"100"},
    {kDirGroups, u"01", u"Folder_name_1; Folder_name_2"},
};

}  // namespace

// The span points straight at the constant table, so it stays valid for the whole run and costs no
// copy. Its rows are raw: a repeated section and key would show up twice here but only once in the
// document.
std::span<const DefaultSetting> DefaultSettingsInWriteOrder() { return kDefaults; }

IniDocument DefaultSettingsDocument() {
  IniDocument doc;  // ANSI without a byte-order mark
  // The first row creates [Options] with CacheArrLength at index 0, and the next four rows append
  // to it. Later, SuffixSec1 finds the Mode 1 section holding indexes 0 to 5 and becomes entry 6.
  // Going through IniSetValue also fills the name indexes, so the result can be read or edited
  // like a parsed document.
  for (const auto& e : kDefaults) IniSetValue(doc, e.section, e.key, e.value);
  return doc;
}

// The whole text is built in memory before the file is touched. Nothing here looks whether a file
// already exists, so that decision belongs to the caller.
bool WriteDefaultSettings(text::TextView path) {
  // One write gives the same bytes as writing key by key, without exposing a
  // half-written template if the process dies meanwhile.
  return ReplaceFileContents(path, SerializeIni(DefaultSettingsDocument()));
}

}  // namespace config
