/*
 * Checks how LoadSettings turns ini text into a Snapshot, from whole files down to single keys.
 * Two tests compare complete Settings objects, for the default file and for an empty one, and a
 * third changes the default file key by key to see that each value reaches the settings. The
 * remaining tests are built on tables of Case entries, which RunCases feeds through Load, each
 * into a fresh Snapshot for its own check function.
 */
#include "config/settings_loader.h"

#include <gtest/gtest.h>

#include <climits>

#include "config/config_test_util.h"
#include "config/default_settings.h"

namespace config {
namespace {

// Test files are written as UTF-8 with a byte-order mark.
Snapshot Load(std::string_view utf8) { return LoadSettings(ParseIni("\xEF\xBB\xBF" + std::string(utf8))); }

std::string DefaultFileBytes() {
  return testutil::ReadBytes(std::filesystem::path(KALIMO_SOURCE_DIR) / "tests/fixtures/default_kalimo.ini");
}

TEST(LoadSettings, TheDefaultFileGivesTheBuiltInValues) {
  Snapshot snap = LoadSettings(ParseIni(DefaultFileBytes()));
  // Ties the built-in values of Settings to the default file: changing a default in one of them
  // without the other fails here.
  EXPECT_TRUE(snap.settings == Settings{});
  EXPECT_FALSE(snap.debugLog);
  EXPECT_TRUE(snap.excludes.ExcludeNames.empty() && snap.excludes.ExcludePathParts.empty());
  EXPECT_EQ(snap.groups.MiddleGroupNum, 50);
  EXPECT_FALSE(snap.groups.fileNames.empty());  // the sample group is built
}

TEST(LoadSettings, AnEmptyFileGivesTheFallbacks) {
  Settings expected;
  // A missing key does not always give the built-in value. These three places differ:
  // UseCacheForAttributes is off, the minute threshold of mode 1 is 60 minutes as a fraction of a
  // day, and the suffixes are empty.
  expected.options.UseCacheForAttributes = false;
  expected.modes[0].thresholds[kMin] = 60.0 / 1440.0;
  for (auto& mode : expected.modes)
    for (auto& unit : mode.suffixes) unit = TypeSuffixes{};  // no suffix keys: empty texts
  Snapshot snap = Load("");
  EXPECT_TRUE(snap.settings == expected);
  EXPECT_EQ(snap.settings.typeField.GroupedStrRaised, u"\u00B7  ");
  EXPECT_TRUE(snap.groups.fileNames.empty());
}

// A key the loader misspells would keep its fallback: change each value of
// the default file in turn and require the settings to notice.
TEST(LoadSettings, EveryKeyOfTheDefaultFileIsRead) {
  const IniDocument defaults = ParseIni(DefaultFileBytes());
  for (size_t si = 0; si < defaults.sections.size(); ++si) {
    const IniSection& section = defaults.sections[si];
    // Their values end up in Snapshot::groups, outside the Settings compared below, so a change to
    // them would go unnoticed and fail the test.
    if (section.name == u"FileGroups" || section.name == u"DirGroups") continue;  // the group tables' own keys
    for (const IniEntry& entry : section.entries) {
      SCOPED_TRACE(text::ToUtf8(section.name + u"/" + entry.key));
      int32_t n;
      // Each value must become one the loader reads differently. 0 and 1 are swapped first, since
      // as a flag 1 + 7 = 8 might still count as on; other integers grow by 7, so 100 becomes 107.
      // Texts get a Q in front, where a key that keeps only its first character notices it too.
      Text changed = entry.value == u"0"               ? Text(u"1")
                     : entry.value == u"1"             ? Text(u"0")
                     : ParseIniInteger(entry.value, n) ? text::Decimal(n + 7)
                                                       : u"Q" + entry.value;
      IniDocument doc = defaults;
      IniSetValue(doc, section.name, entry.key, changed);
      EXPECT_FALSE(LoadSettings(std::move(doc)).settings == Settings{});
    }
  }
}

// One row of a table test. The check is a plain function pointer, so its lambda cannot capture:
// what it needs must come from the Snapshot or be built inside it.
struct Case {
  const char* name;
  const char* ini;
  void (*check)(const Snapshot&);
};

// The trace names the row, since a failed EXPECT inside a lambda would otherwise show only its own
// line. Later rows still run after such a failure.
void RunCases(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].check(Load(cases[i].ini));
  }
}

TEST(LoadSettings, ValuesAndWorkingForms) {
  static const Case cases[] = {
      {"flags: true and yes read as false", "[Everything]\nUseEverything=true\nUseEverythingSize=yes\n",
       [](const Snapshot& s) {
         EXPECT_FALSE(s.settings.everything.UseEverything);
         EXPECT_FALSE(s.settings.everything.UseEverythingSize);
       }},
      {"flags: 1yes is true, empty is the fallback", "[Everything]\nUseEverythingSize=1yes\nUseEverything=\n",
       [](const Snapshot& s) {
         EXPECT_TRUE(s.settings.everything.UseEverythingSize);
         // An empty flag is treated like a missing key. Texts differ: for them an empty value can
         // be a value of its own, as with AgeLeadingChar below.
         EXPECT_TRUE(s.settings.everything.UseEverything);
       }},
      {"DepthLevels 0x10", "[Process Directories]\nDepthLevels=0x10\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.dirs.DepthLevels, 16); }},
      {"DepthLevels 12 and blanks", "[Process Directories]\nDepthLevels=12   \n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.dirs.DepthLevels, 12); }},
      {"DepthLevels 12a", "[Process Directories]\nDepthLevels=12a\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.dirs.DepthLevels, 1); }},
      {"CacheTTLSec raised to the updated-dirs lifetime",
       "[Process Directories]\nCacheTTLSec=2\nCacheTTLSecForUpdatedDirs=5\n",
       [](const Snapshot& s) {
         // CacheTTLSec may not be below CacheTTLSecForUpdatedDirs: 2 is raised to 5, so both end
         // up as the same fraction of a day.
         EXPECT_EQ(s.settings.dirs.CacheTTLSec, 5 / 86400.0);
         EXPECT_EQ(s.settings.dirs.CacheTTLSecForUpdatedDirs, 5 / 86400.0);
       }},
      {"seconds become days", "[Process Directories]\nMarginForChangeDateTime=120\nCacheTTLSec=3600\n",
       [](const Snapshot& s) {
         // The comparison is exact, so the loader's result must match this division to the last
         // bit; multiplying by a rounded 1 / 86400 instead might not.
         EXPECT_EQ(s.settings.dirs.MarginForChangeDateTime, 120 / 86400.0);
         EXPECT_EQ(s.settings.dirs.CacheTTLSec, 3600 / 86400.0);
       }},
      {"millisecond forms", "[Everything]\nEverythingCacheTTLSec=7\n[Locked Field]\nNetCacheTTLSec=0\n",
       [](const Snapshot& s) {
         EXPECT_EQ(s.settings.everything.EverythingCacheTTLMs, 7000);
         EXPECT_EQ(s.settings.locked.NetCacheTTLMs, 0);
       }},
      {"millisecond forms beyond int32 are held at the limit",
       "[Everything]\nEverythingCacheTTLSec=2147484\n[Locked Field]\nNetCacheTTLSec=-2147484\n",
       [](const Snapshot& s) {
         // 2147484 * 1000 = 2147484000 is just above INT32_MAX (2147483647), so a plain int32_t
         // product would overflow; 2147483 would still fit. The negative value meets the lower
         // limit likewise.
         EXPECT_EQ(s.settings.everything.EverythingCacheTTLMs, INT32_MAX);
         EXPECT_EQ(s.settings.locked.NetCacheTTLMs, INT32_MIN);
       }},
      {"ExcludeDirs parsed, kept as read", "[Process Directories]\nExcludeDirs=Temp; Windows\\WinSxS ;; my_dir\n",
       [](const Snapshot& s) {
         // The setting keeps the text as written, while the working lists hold trimmed,
         // lower-cased pieces. The empty piece between the two semicolons is dropped, and a
         // backslash sends a piece to ExcludePathParts instead of ExcludeNames.
         EXPECT_EQ(s.settings.dirs.ExcludeDirs, u"Temp; Windows\\WinSxS ;; my_dir");
         EXPECT_EQ(s.excludes.ExcludeNames, (std::vector<Text>{u"temp", u"my_dir"}));
         EXPECT_EQ(s.excludes.ExcludePathParts, (std::vector<Text>{u"windows\\winsxs"}));
       }},
      {"DateJournal: off only when it says 0; missing, 1, yes or unreadable it is on; the default file has no such key",
       "[Process Directories]\nDateJournal=0\n",
       [](const Snapshot& s) {
         // The reverse of the flags above: "yes" is off for UseEverythingSize but on here. The
         // other spellings need their own loads because a Case carries a single ini text.
         EXPECT_FALSE(s.settings.dirs.DateJournal);
         for (const char* on : {"1", "yes", "x", ""}) {
           const std::string ini = std::string("[Process Directories]\nDateJournal=") + on + "\n";
           EXPECT_TRUE(LoadSettings(ParseIni(ini)).settings.dirs.DateJournal) << on;
         }
         EXPECT_TRUE(LoadSettings(ParseIni(DefaultFileBytes())).settings.dirs.DateJournal);
         EXPECT_TRUE(Settings{}.dirs.DateJournal) << "built in: no settings file at all";
         // Keeps the default-file check above a test of the missing key; if the file named the
         // key, that check would no longer prove the fallback.
         EXPECT_EQ(DefaultFileBytes().find("DateJournal"), std::string::npos);
       }},
      {"EverythingDebugLog goes to the snapshot", "[Everything]\nEverythingDebugLog=1\n",
       [](const Snapshot& s) { EXPECT_TRUE(s.debugLog); }},
      {"InstanceName kept as read, underscores too", "[Everything]\nInstanceName=1.5a_x\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.everything.InstanceName, u"1.5a_x"); }},
      {"InstanceName missing: the default instance", "[Everything]\nUseEverything=1\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.everything.InstanceName, u""); }},
      {"two Options sections: the first is read", "[Options]\nLanguage=rus\n[Options]\nLanguage=deu\nCacheArrLength=7\n",
       [](const Snapshot& s) {
         // Sections of the same name are not merged. CacheArrLength stands only in the second one,
         // so it counts as missing and gives its fallback 65535, not 7.
         EXPECT_EQ(s.settings.options.Language, u"rus");
         EXPECT_EQ(s.settings.options.CacheArrLength, 65535);
       }},
      {"ModeCurrent and ModesUsed kept as read", "[Age Field (Mode Switch)]\nModeCurrent=7\nModesUsed=-1\n",
       [](const Snapshot& s) {
         // Loading makes no range check, so code that uses these numbers as an index or a count
         // cannot rely on the loader to have bounded them.
         EXPECT_EQ(s.settings.modeSwitch.ModeCurrent, 7);
         EXPECT_EQ(s.settings.modeSwitch.ModesUsed, -1);
       }},
      {"ReverseSort forced off without SortDirsByTime",
       "[Age Sort Field]\nAgeField_SortDirsByTime=0\nAgeField_ReverseSort=1\n",
       [](const Snapshot& s) { EXPECT_FALSE(s.settings.ageSort.AgeField_ReverseSort); }},
      {"ReverseSort off by itself", "[Age Sort Field]\nAgeField_ReverseSort=0\n",
       [](const Snapshot& s) {
         EXPECT_FALSE(s.settings.ageSort.AgeField_ReverseSort);
         EXPECT_TRUE(s.settings.ageSort.AgeField_SortDirsByTime);
       }},
      {"attribute masks", "[Type Sort Field]\nLowerFilesAttr=6\nRiseFilesAttr=$FF\n",
       [](const Snapshot& s) {
         // Masks accept decimal and, with a dollar sign, hexadecimal: $FF is 255.
         EXPECT_EQ(s.settings.typeSort.LowerFilesAttr, 6u);
         EXPECT_EQ(s.settings.typeSort.RiseFilesAttr, 255u);
       }},
      {"thresholds in their units", "[Age Field (Mode 2)]\nThresholdSec=30\nThresholdMin=90\nThresholdHour=12\n"
                                    "ThresholdDay=7\nThresholdMonth=365\nThresholdYear=3650\n",
       [](const Snapshot& s) {
         // Each threshold is turned from its own unit into days, so 12 hours become 12 / 24 = 0.5.
         // Month and year values are already counts of days: ThresholdMonth=365 means 365 days,
         // not months.
         const auto& t = s.settings.modes[1].thresholds;
         EXPECT_EQ(t[kSec], 30 / 86400.0);
         EXPECT_EQ(t[kMin], 90 / 1440.0);
         EXPECT_EQ(t[kHour], 12 / 24.0);
         EXPECT_EQ(t[kDay], 7.0);
         EXPECT_EQ(t[kMonth], 365.0);
         EXPECT_EQ(t[kYear], 3650.0);
       }},
      {"ThresholdMin missing in mode 1", "[Age Field (Mode 1)]\nThresholdSec=60\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].thresholds[kMin], 60 / 1440.0); }},
  };
  RunCases(cases, std::size(cases));
}

TEST(LoadSettings, CharactersAndTheUnderscoreRule) {
  // The two one-character keys differ. NoAttributeChar turns empty into a blank and keeps an
  // underscore; AgeLeadingChar keeps empty and turns an underscore into a blank. For both, the
  // first character is a whole code point: U+1F4C1 takes two char16_t units, and cutting after one
  // would leave half a surrogate pair.
  static const Case cases[] = {
      {"NoAttributeChar: first character only", "[Type Field]\nNoAttributeChar=.abc\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.typeField.NoAttributeChar, u"."); }},
      {"NoAttributeChar: empty gives a blank", "[Type Field]\nNoAttributeChar=\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.typeField.NoAttributeChar, u" "); }},
      {"NoAttributeChar: no underscore rule", "[Type Field]\nNoAttributeChar=_\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.typeField.NoAttributeChar, u"_"); }},
      {"NoAttributeChar: a character outside the BMP stays whole", "[Type Field]\nNoAttributeChar=\xF0\x9F\x93\x81x\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.typeField.NoAttributeChar, u"\U0001F4C1"); }},
      {"NoAttributeChar: missing", "[Type Field]\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.typeField.NoAttributeChar, u"\u2013"); }},
      {"AgeLeadingChar: a digit", "[Age Field]\nAgeLeadingChar=0\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.age.AgeLeadingChar, u"0"); }},
      {"AgeLeadingChar: empty means no filling", "[Age Field]\nAgeLeadingChar=\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.age.AgeLeadingChar, u""); }},
      {"AgeLeadingChar: underscore is a blank", "[Age Field]\nAgeLeadingChar=_x\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.age.AgeLeadingChar, u" "); }},
      {"AgeLeadingChar: missing", "",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.age.AgeLeadingChar, u" "); }},
      {"AgeLeadingChar: a character outside the BMP stays whole", "[Age Field]\nAgeLeadingChar=\xF0\x9F\x98\x80x\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.age.AgeLeadingChar, u"\U0001F600"); }},
      {"GroupedStrRaised quoted keeps its blanks", "[Type Field]\nGroupedStrRaised=\"\xC2\xB7  \"\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.typeField.GroupedStrRaised, u"\u00B7  "); }},
      {"GroupedStrRaised with underscores", "[Type Field]\nGroupedStrRaised=\xC2\xB7__\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.typeField.GroupedStrRaised, u"\u00B7  "); }},
      {"GroupedStrRaised missing", "[Type Field]\nGroupedStrLowered=_v_\n",
       [](const Snapshot& s) {
         EXPECT_EQ(s.settings.typeField.GroupedStrRaised, u"\u00B7  ");
         EXPECT_EQ(s.settings.typeField.GroupedStrLowered, u" v ");
       }},
      {"display texts lose their underscores",
       "[Age Field]\nStrNoDateTime=n_a\n[Age Field (Mode 1)]\nFullDateTimeFormat=yyyy.mm.dd_hh:nn\nSuffixFull=_ago\n"
       "[Locked Field]\nNotFound=Not_found\n[Process Directories]\nUptodateStatusNoChanges=__\n",
       [](const Snapshot& s) {
         // Each underscore gives exactly one blank, at the edges as well as inside, so a file can
         // write leading or trailing blanks without quotes.
         EXPECT_EQ(s.settings.age.StrNoDateTime, u"n a");
         EXPECT_EQ(s.settings.modes[0].FullDateTimeFormat, u"yyyy.mm.dd hh:nn");
         EXPECT_EQ(s.settings.modes[0].SuffixFull, u" ago");
         EXPECT_EQ(s.settings.locked.NotFound, u"Not found");
         EXPECT_EQ(s.settings.dirs.UptodateStatusNoChanges, u"  ");
       }},
      {"other texts keep them", "[Options]\nLanguage=r_u\n[Process Directories]\nExcludeDirs=a_b\n",
       [](const Snapshot& s) {
         // These texts are matched, not shown. The prefix is the start of a key name, so a blank
         // in place of its underscore would keep keys such as r_u_Access from being found.
         EXPECT_EQ(s.settings.options.Language, u"r_u");
         EXPECT_EQ(s.settings.languagePrefix, u"r_u_");
         EXPECT_EQ(s.settings.dirs.ExcludeDirs, u"a_b");
       }},
  };
  RunCases(cases, std::size(cases));
}

TEST(LoadSettings, LanguagePrefix) {
  // The comparison with eng is case-sensitive, so ENG still yields a prefix. An empty language is
  // not special and leaves a lone underscore.
  struct PrefixCase {
    const char* language;
    const char16_t* prefix;
  } prefixes[] = {{"eng", u""}, {"ENG", u"ENG_"}, {"rus", u"rus_"}, {"", u"_"}};
  for (const auto& c : prefixes) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(LanguagePrefix(text::FromAscii(c.language)), c.prefix);
  }

  // A prefixed key wins over the plain one if it exists. Key lookup ignores case, so Language=ENG
  // with its prefix ENG_ finds eng_Access, while Language=eng has no prefix and reads the plain
  // key.
  static const Case cases[] = {
      {"rus with rus_Access", "[Options]\nLanguage=rus\n[Locked Field]\nAccess=Access\nrus_Access=Dostup_\n",
       [](const Snapshot& s) {
         EXPECT_EQ(s.settings.locked.Access, u"Dostup ");
         EXPECT_EQ(s.settings.locked.Locked, u"Locked");  // fallback of the plain key
       }},
      {"rus without rus_Access", "[Options]\nLanguage=rus\n[Locked Field]\nAccess=Open\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.locked.Access, u"Open"); }},
      {"ENG finds eng_Access", "[Options]\nLanguage=ENG\n[Locked Field]\nAccess=plain\neng_Access=prefixed\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.locked.Access, u"prefixed"); }},
      {"eng ignores eng_Access", "[Options]\nLanguage=eng\n[Locked Field]\nAccess=plain\neng_Access=prefixed\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.locked.Access, u"plain"); }},
      {"localized NotFound", "[Options]\nLanguage=rus\n[Locked Field]\nrus_NotFound=net\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.locked.NotFound, u"net"); }},
      {"localized thresholds and formats",
       "[Options]\nLanguage=rus\n[Age Field (Mode 3)]\nThresholdSec=5\nrus_ThresholdSec=9\n"
       "rus_FullDateTimeFormat=dd.mm\nSuffixFull=_x\n",
       [](const Snapshot& s) {
         // The prefix is decided key by key, for numbers too: rus_ThresholdSec=9 beats 5, while
         // SuffixFull has no rus_ form here and comes from the plain key.
         EXPECT_EQ(s.settings.modes[2].thresholds[kSec], 9 / 86400.0);
         EXPECT_EQ(s.settings.modes[2].FullDateTimeFormat, u"dd.mm");
         EXPECT_EQ(s.settings.modes[2].SuffixFull, u" x");
       }},
  };
  RunCases(cases, std::size(cases));
}

TEST(LoadSettings, SuffixKeys) {
  using Forms = std::array<Text, 3>;
  // The key without a number, K, fills all three forms. Without it K1, K2 and K3 are read, and a
  // missing one repeats the form before it; a missing K1 gives an empty text, so K2=_b alone leads
  // to empty, b, b. EMPTY counts as missing, but an empty value is a real one. The prefix is
  // chosen once per unit: it is used only if the prefixed K or K1 exists, and then for all its
  // numbers, so languages do not mix within a unit.
  static const Case cases[] = {
      {"the single key wins", "[Age Field (Mode 1)]\nSuffixDay=_d\nSuffixDay1=_day\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u" d", u" d", u" d"})); }},
      {"a missing form 2 repeats form 1", "[Age Field (Mode 1)]\nSuffixDay1=_a\nSuffixDay3=_c\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u" a", u" a", u" c"})); }},
      {"a missing form 3 repeats form 2", "[Age Field (Mode 1)]\nSuffixDay1=_a\nSuffixDay2=_b\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u" a", u" b", u" b"})); }},
      {"EMPTY counts as missing", "[Age Field (Mode 1)]\nSuffixDay=EMPTY\nSuffixDay1=_a\nSuffixDay2=EMPTY\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u" a", u" a", u" a"})); }},
      {"an empty single key gives three empty forms", "[Age Field (Mode 1)]\nSuffixDay=\nSuffixDay1=_a\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u"", u"", u""})); }},
      {"only form 2 given", "[Age Field (Mode 2)]\nSuffixHour2=_b\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[1].suffixes[kHour].forms, (Forms{u"", u" b", u" b"})); }},
      {"prefix per unit",
       "[Options]\nLanguage=rus\n[Age Field (Mode 1)]\nrus_SuffixDay1=_dn\nrus_SuffixDay2=_dnya\nrus_SuffixDay3=_dney\n"
       "SuffixDay1=_day\nSuffixHour1=_h\n",
       [](const Snapshot& s) {
         // The day has rus_SuffixDay1, so SuffixDay1 is ignored. The hour has no prefixed key and
         // takes SuffixHour1, repeated for forms 2 and 3.
         EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u" dn", u" dnya", u" dney"}));
         EXPECT_EQ(s.settings.modes[0].suffixes[kHour].forms, (Forms{u" h", u" h", u" h"}));
       }},
      {"prefixed single key", "[Options]\nLanguage=rus\n[Age Field (Mode 2)]\nrus_SuffixSec=_c\nSuffixSec=_s\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[1].suffixes[kSec].forms, (Forms{u" c", u" c", u" c"})); }},
      {"prefix dropped when neither K nor K1 is prefixed",
       "[Options]\nLanguage=rus\n[Age Field (Mode 1)]\nrus_SuffixDay2=_x\nSuffixDay1=_a\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u" a", u" a", u" a"})); }},
      {"prefix kept with rus_K1: plain numbered keys are not mixed in",
       "[Options]\nLanguage=rus\n[Age Field (Mode 1)]\nrus_SuffixDay1=_x\nSuffixDay2=_b\n",
       [](const Snapshot& s) { EXPECT_EQ(s.settings.modes[0].suffixes[kDay].forms, (Forms{u" x", u" x", u" x"})); }},
  };
  RunCases(cases, std::size(cases));
}

}  // namespace
}  // namespace config
