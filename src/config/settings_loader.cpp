/*
 * Turns a parsed INI document into a Snapshot holding the document, the typed settings and the
 * tables derived from them. LoadSettings moves the document into the snapshot and passes it to one
 * reader per settings record. An absent key takes the fallback written at the read call, not the
 * member default in settings.h: UseCacheForAttributes becomes false although the member starts as
 * true. The language must be read before the locked-field and age-mode readers run, because its
 * prefix selects their localized keys.
 */
#include "config/settings_loader.h"

#include <limits>

namespace config {
namespace {

using text::UnderscoresToBlanks;

// Reads of one section, so the key lists below stay one line per key.
struct SectionReader {
  // Held by reference, so a reader must not outlive the document; here each one lives only as long
  // as the function that creates it.
  const IniDocument& doc;
  TextView section;

  Text Str(TextView key, TextView fallback) const { return IniReadString(doc, section, key, fallback); }
  // Display texts: the underscore-to-space rule, once, right as they are read.
  Text Display(TextView key, TextView fallback) const { return UnderscoresToBlanks(Str(key, fallback)); }
  int32_t Int(TextView key, int32_t fallback) const { return IniReadInteger(doc, section, key, fallback); }
  bool Flag(TextView key, bool fallback) const { return IniReadBool(doc, section, key, fallback); }
  // Durations are kept as fractions of a day: 60 seconds become 60 / 86400, about 0.00069.
  // Dividing by a double keeps the fraction.
  DayStamp Seconds(TextView key, int32_t fallback) const { return Int(key, fallback) / 86400.0; }
  // value x 1000; a count of seconds whose milliseconds leave int32 is held at the limit.
  int32_t Millis(TextView key, int32_t fallback) const {
    // Widened before multiplying, since the product can leave int32: 3000000 seconds would be
    // 3000000000 ms and are held at 2147483647, while 30 seconds simply give 30000.
    int64_t ms = int64_t(Int(key, fallback)) * 1000;
    if (ms > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (ms < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(ms);
  }
};

void ReadOptions(const IniDocument& doc, OptionsSection& o) {
  SectionReader r{doc, u"Options"};
  o.CacheArrLength = r.Int(u"CacheArrLength", 65535);
  o.ReloadIniOnCtrlR = r.Flag(u"ReloadIniOnCtrlR", false);
  o.UseCacheForAttributes = r.Flag(u"UseCacheForAttributes", false);  // a new file says 1
  o.UseLockedField = r.Flag(u"UseLockedField", true);
  o.Language = r.Str(u"Language", u"eng");
}

// The debug flag goes out through its own parameter because it is stored in the Snapshot, not in
// the section record, and so takes no part in comparing Settings.
void ReadEverything(const IniDocument& doc, EverythingSection& e, bool& debugLog) {
  SectionReader r{doc, u"Everything"};
  e.UseEverything = r.Flag(u"UseEverything", true);
  e.UseEverythingSize = r.Flag(u"UseEverythingSize", false);
  e.EverythingTimeoutMs = r.Int(u"EverythingTimeoutMs", 300);
  // The fallback is in seconds, as in the file; 30 becomes the 30000 ms of the built-in value.
  e.EverythingCacheTTLMs = r.Millis(u"EverythingCacheTTLSec", 30);
  e.InstanceName = r.Str(u"InstanceName", u"");
  debugLog = r.Flag(u"EverythingDebugLog", false);
}

void ReadProcessDirectories(const IniDocument& doc, ProcessDirectoriesSection& d) {
  SectionReader r{doc, u"Process Directories"};
  d.TryToSaveCreationDate = r.Int(u"TryToSaveCreationDate", 2);
  d.ShowUptodateStatuses = r.Flag(u"ShowUptodateStatuses", true);
  d.UptodateStatusAddToEndOfLine = r.Flag(u"UptodateStatusAddToEndOfLine", false);
  d.UptodateStatusCalculating = r.Display(u"UptodateStatusCalculating", u"\u00B7_");
  d.UptodateStatusDateChangedYng = r.Display(u"UptodateStatusDateChangedYng", u"+_");
  d.UptodateStatusDateChangedOld = r.Display(u"UptodateStatusDateChangedOld", u"\u2013_");
  d.UptodateStatusDirLocked = r.Display(u"UptodateStatusDirLocked", u"x_");
  d.UptodateStatusNoChanges = r.Display(u"UptodateStatusNoChanges", u"");
  d.UptodateStatusNoChangesOnDemand = r.Display(u"UptodateStatusNoChangesOnDemand", u"ok_");
  d.UptodateStatusExcludedOnDemand = r.Display(u"UptodateStatusExcludedOnDemand", u"skip_");
  d.ProcessDirsOnChangeDir = r.Flag(u"ProcessDirsOnChangeDir", true);
  d.ProcessDirsOnCtrlR = r.Flag(u"ProcessDirsOnCtrlR", true);
  d.ProcessDirsOnDemand = r.Flag(u"ProcessDirsOnDemand", true);
  d.BeepOnDemand = r.Flag(u"BeepOnDemand", false);
  d.MarginForChangeDateTime = r.Seconds(u"MarginForChangeDateTime", 60);
  d.DepthLevels = r.Int(u"DepthLevels", 1);
  d.MaxFilesToCheck = r.Int(u"MaxFilesToCheck", 1500);
  d.AllowDriveCDRom = r.Flag(u"AllowDriveCDRom", false);
  d.AllowDriveNetwork = r.Flag(u"AllowDriveNetwork", false);
  d.AllowDriveRemovable = r.Flag(u"AllowDriveRemovable", false);
  d.OnDemandDepthLevels = r.Int(u"OnDemandDepthLevels", 100);
  d.OnDemandMaxFilesToCheck = r.Int(u"OnDemandMaxFilesToCheck", -1);
  d.OnDemandAllowDriveCDRom = r.Flag(u"OnDemandAllowDriveCDRom", false);
  d.OnDemandAllowDriveNetwork = r.Flag(u"OnDemandAllowDriveNetwork", true);
  d.OnDemandAllowDriveRemovable = r.Flag(u"OnDemandAllowDriveRemovable", true);
  // Both lifetimes must be read before they are compared below. With 5 here and CacheTTLSec=2 the
  // second is raised to 5 seconds; with the fallbacks, 5 and 600, nothing changes.
  d.CacheTTLSecForUpdatedDirs = r.Seconds(u"CacheTTLSecForUpdatedDirs", 5);
  d.CacheTTLSec = r.Seconds(u"CacheTTLSec", 600);
  // A status-marked answer must never outlive the others.
  if (d.CacheTTLSec < d.CacheTTLSecForUpdatedDirs) d.CacheTTLSec = d.CacheTTLSecForUpdatedDirs;
  d.ExcludeDirs = r.Str(u"ExcludeDirs", u"");  // used as read: no underscore rule
  // Off only when it says 0: a value that reads as anything else keeps the
  // record that every date write can be undone from.
  d.DateJournal = r.Int(u"DateJournal", 1) != 0;
}

void ReadAgeField(const IniDocument& doc, AgeFieldSection& a) {
  SectionReader r{doc, u"Age Field"};
  a.WhichDateUseForFiles = r.Int(u"WhichDateUseForFiles", 2);
  a.WhichDateUseForDirs = r.Int(u"WhichDateUseForDirs", 2);
  a.StrNoDateTime = r.Display(u"StrNoDateTime", u"\u2014");
  // The underscore rule runs before the cut, so the fallback "_" yields one space. Building a Text
  // copies the character out before the temporary string is destroyed.
  a.AgeLeadingChar = Text(text::FirstCharacter(r.Display(u"AgeLeadingChar", u"_")));
}

void ReadModeSwitch(const IniDocument& doc, ModeSwitchSection& m) {
  SectionReader r{doc, u"Age Field (Mode Switch)"};
  m.ModeCurrent = r.Int(u"ModeCurrent", 1);  // kept as read; users index through ModeIndex
  m.ModesUsed = r.Int(u"ModesUsed", 3);
  m.ModeResetWhenDirChanged = r.Flag(u"ModeResetWhenDirChanged", true);
  m.ModeResetAfterTCRestart = r.Flag(u"ModeResetAfterTCRestart", true);
  m.UseCTRLForChangeMode = r.Flag(u"UseCTRLForChangeMode", false);
  m.UseALTForChangeMode = r.Flag(u"UseALTForChangeMode", false);
  m.UseSHIFTForChangeMode = r.Flag(u"UseSHIFTForChangeMode", true);
}

void ReadLockedField(const IniDocument& doc, TextView prefix, LockedFieldSection& l) {
  SectionReader r{doc, u"Locked Field"};
  // For texts that may have a translation: the lookup gets the language prefix, and the underscore
  // rule is applied to whatever it returns, the fallback included, so "Not_found" shows as "Not
  // found".
  auto localized = [&](TextView key, TextView fallback) {
    return UnderscoresToBlanks(IniReadLocalizedString(doc, r.section, key, prefix, fallback));
  };
  l.Access = localized(u"Access", u"Access");
  l.Locked = localized(u"Locked", u"Locked");
  l.NotFound = localized(u"NotFound", u"Not_found");
  l.AllowDriveNetwork = r.Flag(u"AllowDriveNetwork", false);
  l.AllowDriveRemovable = r.Flag(u"AllowDriveRemovable", false);
  l.AllowDriveCDRom = r.Flag(u"AllowDriveCDRom", false);
  l.NetCacheTTLMs = r.Millis(u"NetCacheTTLSec", 5);
}

// Indexed by mode minus one, the same order as Settings::modes.
constexpr const char16_t* kModeSections[3] = {u"Age Field (Mode 1)", u"Age Field (Mode 2)", u"Age Field (Mode 3)"};

// One row per age unit. The rows of kThresholds must stay in AgeUnit order, because ReadAgeModes
// uses the unit number to index both this table and the thresholds array.
struct ThresholdKey {
  const char16_t* key;
  // Divides the file's number to give days. Month and year rows use 1.0, so their thresholds are
  // written in days.
  double perDay;  // units of the key in one day
  // One value for each mode, in the key's own unit; 0 gives a threshold that never applies.
  int32_t fallback[3];
};

// ThresholdMin falls back to 60 in mode 1 although a new file carries 600.
constexpr ThresholdKey kThresholds[kUnitCount] = {
    {u"ThresholdSec", 86400.0, {60, 0, 0}}, {u"ThresholdMin", 1440.0, {60, 0, 0}},
    {u"ThresholdHour", 24.0, {24, 0, 0}},   {u"ThresholdDay", 1.0, {90, 0, 0}},
    {u"ThresholdMonth", 1.0, {0, 0, 0}},    {u"ThresholdYear", 1.0, {0, 0, 0}}};

// Also in AgeUnit order; a swapped entry would attach a suffix to the wrong unit.
constexpr const char16_t* kSuffixKeys[kUnitCount] = {u"SuffixSec", u"SuffixMin", u"SuffixHour",
                                                     u"SuffixDay", u"SuffixMonth", u"SuffixYear"};
// One fallback per mode, equal to the formats set by BuiltInModes.
constexpr const char16_t* kFullDateTimeFormats[3] = {u"yyyy.mm", u"yyyy.mm.dd", u"hh:nn"};

// A single key gives all three forms; otherwise numbered keys, a missing form
// repeating the one before. The literal value "EMPTY" counts as missing.
TypeSuffixes ReadSuffixes(const IniDocument& doc, TextView section, TextView key, TextView languagePrefix) {
  // Serves as the fallback of the lookups below, which is how an absent key is told from one that
  // is present but empty.
  constexpr TextView kMissing = u"EMPTY";
  Text prefix(languagePrefix);
  Text k(key);
  // The prefix applies per unit: a unit without prefixed keys keeps its plain ones.
  if (!prefix.empty() && !IniValueExists(doc, section, prefix + k) && !IniValueExists(doc, section, prefix + k + u"1"))
    prefix.clear();
  // Every read below uses this one base, so prefixed and plain keys never mix within a unit. With
  // prefix "rus_", a section having neither rus_SuffixDay nor rus_SuffixDay1 is read through
  // SuffixDay; a prefixed form 2 or 3 alone does not switch the unit over.
  Text base = prefix + k;
  TypeSuffixes s;
  Text single = IniReadString(doc, section, base, kMissing);
  if (single != kMissing) {
    s.forms = {single, single, single};
  } else {
    // Form 1 has no earlier form to repeat, so its fallback is empty.
    s.forms[0] = IniReadString(doc, section, base + u"1", u"");
    Text form2 = IniReadString(doc, section, base + u"2", kMissing);
    // Form 3 below repeats the result of this step. With form 1 "_day", form 2 "_days" and no form
    // 3, the outcome is "_day", "_days", "_days".
    s.forms[1] = form2 == kMissing ? s.forms[0] : form2;
    Text form3 = IniReadString(doc, section, base + u"3", kMissing);
    s.forms[2] = form3 == kMissing ? s.forms[1] : form3;
  }
  // Conversion comes last, after the missing forms are filled in, so each form is converted once:
  // "_days" becomes " days".
  for (auto& form : s.forms) form = UnderscoresToBlanks(form);
  return s;
}

void ReadAgeModes(const IniDocument& doc, TextView prefix, std::array<AgeModeSection, 3>& modes) {
  for (int m = 0; m < 3; ++m)
    for (int u = 0; u < kUnitCount; ++u) {
      const ThresholdKey& t = kThresholds[u];
      // Thresholds can differ by language too, so the prefix is passed here as well as for the
      // texts.
      int32_t value = IniReadLocalizedInteger(doc, kModeSections[m], t.key, prefix, t.fallback[m]);
      // The double divisor keeps fractions of a day: ThresholdSec=60 gives 60 / 86400,
      // ThresholdHour=24 gives 1.
      modes[m].thresholds[u] = value / t.perDay;
    }
  for (int m = 0; m < 3; ++m) {
    TextView section = kModeSections[m];
    for (int u = 0; u < kUnitCount; ++u) modes[m].suffixes[u] = ReadSuffixes(doc, section, kSuffixKeys[u], prefix);
    modes[m].FullDateTimeFormat =
        UnderscoresToBlanks(IniReadLocalizedString(doc, section, u"FullDateTimeFormat", prefix, kFullDateTimeFormats[m]));
    modes[m].SuffixFull = UnderscoresToBlanks(IniReadLocalizedString(doc, section, u"SuffixFull", prefix, u""));
  }
}

void ReadAgeSort(const IniDocument& doc, AgeSortSection& a) {
  SectionReader r{doc, u"Age Sort Field"};
  a.AgeField_SortByGroupEnabled = r.Flag(u"AgeField_SortByGroupEnabled", true);
  a.AgeField_SortByAttrEnabled = r.Flag(u"AgeField_SortByAttrEnabled", true);
  a.AgeField_SortDirsByAttr = r.Flag(u"AgeField_SortDirsByAttr", true);
  a.AgeField_SortDirsByTime = r.Flag(u"AgeField_SortDirsByTime", true);
  a.AgeField_AddFileNameForSort = r.Flag(u"AgeField_AddFileNameForSort", true);
  // Read first and possibly overruled below: AgeField_ReverseSort=1 together with
  // AgeField_SortDirsByTime=0 ends as false.
  a.AgeField_ReverseSort = r.Flag(u"AgeField_ReverseSort", true);
  // Reversing only makes sense when folders are keyed by their date.
  if (!a.AgeField_SortDirsByTime) a.AgeField_ReverseSort = false;
}

void ReadTypeField(const IniDocument& doc, TypeFieldSection& t) {
  SectionReader r{doc, u"Type Field"};
  t.DontShowAttrArchive = r.Flag(u"DontShowAttrArchive", true);
  // Kept in a named string because the view taken from it is still used further down.
  Text noAttribute = r.Str(u"NoAttributeChar", u"\u2013");  // no underscore rule here
  // One character, kept whole when it is a surrogate pair; a lone half of one
  // cannot be shown.
  TextView first = text::FirstCharacter(noAttribute);
  // Three outcomes: nothing to show becomes a space, half a surrogate pair becomes U+FFFD, and a
  // whole character is copied, with both units if it is a pair. NoAttributeChar is therefore never
  // empty.
  if (first.empty())
    t.NoAttributeChar = u" ";
  else if (first.size() == 1 && (text::IsHighSurrogate(first[0]) || text::IsLowSurrogate(first[0])))
    t.NoAttributeChar = u"\uFFFD";
  else
    t.NoAttributeChar = Text(first);
  t.GroupedShowMode = r.Int(u"GroupedShowMode", 1);
  t.GroupedStrRaised = r.Display(u"GroupedStrRaised", u"\u00B7  ");
  t.GroupedStrLowered = r.Display(u"GroupedStrLowered", u"");
}

void ReadTypeSort(const IniDocument& doc, TypeSortSection& t) {
  SectionReader r{doc, u"Type Sort Field"};
  t.TypeField_SortByGroupEnabled = r.Flag(u"TypeField_SortByGroupEnabled", true);
  t.TypeField_SortByAttrEnabled = r.Flag(u"TypeField_SortByAttrEnabled", true);
  t.TypeField_SortDirsByAttr = r.Flag(u"TypeField_SortDirsByAttr", true);
  // The INI reader returns signed numbers, and the cast keeps their bits: -1 becomes 4294967295,
  // with all 32 bits set.
  t.LowerFoldersAttr = uint32_t(r.Int(u"LowerFoldersAttr", 2));
  t.LowerFilesAttr = uint32_t(r.Int(u"LowerFilesAttr", 2));
  t.RiseFoldersAttr = uint32_t(r.Int(u"RiseFoldersAttr", 0));
  t.RiseFilesAttr = uint32_t(r.Int(u"RiseFilesAttr", 0));
  t.TypeField_AddFileNameForSort = r.Flag(u"TypeField_AddFileNameForSort", true);
  t.UnderscoreRiseHack = r.Flag(u"UnderscoreRiseHack", true);
  t.GroupsSortPriorityForDirs = r.Flag(u"GroupsSortPriorityForDirs", true);
  t.GroupsSortPriorityForFiles = r.Flag(u"GroupsSortPriorityForFiles", false);
}

// The group sections as plain values; the group builder applies their rules.
groups::GroupSettings ReadGroupSettings(const IniDocument& doc) {
  constexpr char16_t kFileGroups[] = u"FileGroups";
  constexpr char16_t kDirGroups[] = u"DirGroups";
  groups::GroupSettings g;
  // MiddleGroupNum and AddGroupNumberToName come from the file section alone, while MaxGroupsCount
  // is looked up in both sections, giving files and folders separate limits.
  g.MiddleGroupNum = IniReadInteger(doc, kFileGroups, u"MiddleGroupNum", groups::kDefaultMiddleGroupNum);
  g.MaxGroupsCountFiles = IniReadInteger(doc, kFileGroups, u"MaxGroupsCount", groups::kDefaultMaxGroupsCount);
  g.MaxGroupsCountDirs = IniReadInteger(doc, kDirGroups, u"MaxGroupsCount", groups::kDefaultMaxGroupsCount);
  g.AddGroupNumberToName = IniReadBool(doc, kFileGroups, u"AddGroupNumberToName", false);
  g.fileGroups = IniReadSection(doc, kFileGroups);
  g.dirGroups = IniReadSection(doc, kDirGroups);
  return g;
}

}  // namespace

// Only the exact text "eng" selects the plain keys; "rus" gives "rus_", which is put in front of
// key names such as SuffixDay.
Text LanguagePrefix(TextView language) { return language == u"eng" ? Text() : Text(language) + u"_"; }

Snapshot LoadSettings(IniDocument ini) {
  Snapshot snap;
  // The document moves in before the readers start, so they work on the copy the snapshot keeps.
  // The parameter must not be used after this.
  snap.ini = std::move(ini);
  const IniDocument& doc = snap.ini;
  Settings& s = snap.settings;
  ReadOptions(doc, s.options);
  ReadEverything(doc, s.everything, snap.debugLog);
  ReadProcessDirectories(doc, s.dirs);
  // Has to follow ReadProcessDirectories, which fills ExcludeDirs.
  snap.excludes = freshness::ParseExcludeDirs(s.dirs.ExcludeDirs);
  ReadAgeField(doc, s.age);
  ReadModeSwitch(doc, s.modeSwitch);
  // Needs the Language value from ReadOptions and must precede the next two readers; with an empty
  // prefix they would look up the plain keys whatever the language.
  s.languagePrefix = LanguagePrefix(s.options.Language);
  ReadLockedField(doc, s.languagePrefix, s.locked);
  ReadAgeModes(doc, s.languagePrefix, s.modes);
  ReadAgeSort(doc, s.ageSort);
  ReadTypeField(doc, s.typeField);
  ReadTypeSort(doc, s.typeSort);
  // The raw group settings are temporary: only the tables built from them stay in the snapshot,
  // next to the document they came from.
  snap.groups = groups::BuildGroupTables(ReadGroupSettings(doc));
  return snap;
}

}  // namespace config
