// Host notifications through the built DLL and the host imitation: display
// modes switched with a modifier key, their reset and their survival across a
// restart, and the first-display delay after the host sorts by age.
#include <gtest/gtest.h>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/time_source.h"
#include "freshness/item_probes.h"
#include "support/e2e_support.h"

namespace {

using namespace plugin;  // the host interface's numbers

using e2e::FindCell;
using e2e::Text;

// One file with a fixed date, 31 January 2024 13:45:07, so the texts the tests expect don't depend
// on the day they run.
struct ModeTree {
  wintest::TempDir dir;
  ModeTree() {
    daystamp::DayStamp when;
    calendar::Compose({2024, 1, 31, 13, 45, 7, 0}, when);
    int64_t ticks = freshness::DayStampToFileTime(when);
    wintest::WriteFileBytes(dir / L"a.txt", "a");
    wintest::SetFileTicks(dir / L"a.txt", ticks, ticks);
  }
};

// The "Age" of a.txt as the panel shows it after the given notifications.
std::u16string AgeAfter(e2e::LiveHost& live, const ModeTree& tree, std::initializer_list<int> states, bool shift) {
  // The keys are held only while the notifications are sent and let go before the panel is shown,
  // so one call's Shift can't leak into its cells or into the next call.
  hostsim::HoldKeys(shift, false, false);
  for (int s : states) hostsim::Notify(live.host, s, tree.dir.path);
  hostsim::HoldKeys(false, false, false);
  return Text(FindCell(hostsim::ShowPanel(live.host, tree.dir.path), L"a.txt", kFieldAge));
}

// The same date in three forms: year and month, the full day, the time of day. No two are equal,
// so the cell's text alone tells which mode is active.
const std::u16string kMode1 = u"2024.01", kMode2 = u"2024.01.31", kMode3 = u"13:45";

TEST(DisplayModes, RefreshThenDirectoryWithShiftCyclesTheModes) {
  ModeTree tree;
  e2e::PluginInstall install(e2e::DefaultIniWith({}).c_str());
  hostsim::HostOptions options;
  options.fields = {0};
  e2e::LiveHost live(install, options);
  EXPECT_EQ(AgeAfter(live, tree, {kStateReadNewDir}, false), kMode1);
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, true), kMode2);
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, true), kMode3);
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, true), kMode1);
  // This fifth step leaves mode 2 active on purpose. From mode 1 the next two checks could not
  // tell a mode that stayed from one that was reset.
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, true), kMode2);
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, false), kMode2) << "without Shift the mode stays";
  EXPECT_EQ(AgeAfter(live, tree, {kStateReadNewDir}, false), kMode1) << "a plain directory change resets it";
}

TEST(DisplayModes, ConfiguredModifiersAndModeCount) {
  ModeTree tree;
  e2e::PluginInstall install(e2e::DefaultIniWith({
      {u"Age Field (Mode Switch)", u"UseSHIFTForChangeMode", u"0"},
      {u"Age Field (Mode Switch)", u"UseCTRLForChangeMode", u"0"},
      {u"Age Field (Mode Switch)", u"ModesUsed", u"2"},
  }).c_str());
  hostsim::HostOptions options;
  options.fields = {0};
  e2e::LiveHost live(install, options);
  // No modifier asked for: every refresh sequence switches.
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, false), kMode2);
  // With three modes this second switch would give the time, 13:45. With ModesUsed=2 it wraps from
  // mode 2 back to mode 1.
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, false), kMode1) << "two modes used";
}

TEST(DisplayModes, ModeSurvivesARestartWhenTheResetIsOff) {
  ModeTree tree;
  e2e::PluginInstall install(e2e::DefaultIniWith({
      {u"Age Field (Mode Switch)", u"ModeResetAfterTCRestart", u"0"},
      {u"Age Field (Mode Switch)", u"ModeResetWhenDirChanged", u"0"},
  }).c_str());
  hostsim::HostOptions options;
  options.fields = {0};
  {
    // The inner block ends the first host before the ini is read and a second host starts on the
    // same installation. Two switches take the mode from 1 to 2 to 3.
    e2e::LiveHost live(install, options);
    AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, true);
    EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, true), kMode3);
  }
  // The header and the key are searched as one string, so ModeCurrent must be the first line of
  // its section.
  EXPECT_NE(install.ReadIni().find("[Age Field (Mode Switch)]\r\nModeCurrent=3\r\n"), std::string::npos)
      << install.ReadIni();
  e2e::LiveHost again(install, options);
  // A plain directory change would reset the mode to 1 under the default settings; here it must
  // leave the restored mode 3 alone.
  EXPECT_EQ(AgeAfter(again, tree, {kStateReadNewDir}, false), kMode3);
}

TEST(DisplayModes, WithTheResetOnNothingIsWrittenAtUnload) {
  ModeTree tree;
  std::string ini = e2e::DefaultIniWith({});
  e2e::PluginInstall install(ini.c_str());
  {
    e2e::LiveHost live(install);
    AgeAfter(live, tree, {kStateRefreshPressed, kStateReadNewDir}, true);
  }
  // The mode was switched before the unload, so there was a change that could have been saved. The
  // whole text is compared, so even a reformatted line would fail.
  EXPECT_EQ(install.ReadIni(), ini);
}

TEST(DisplayModes, RefreshReloadsTheSettingsWhenAsked) {
  ModeTree tree;
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"Options", u"ReloadIniOnCtrlR", u"1"}}).c_str());
  hostsim::HostOptions options;
  options.fields = {0};
  e2e::LiveHost live(install, options);
  EXPECT_EQ(AgeAfter(live, tree, {kStateReadNewDir}, false), kMode1);
  // Rewritten while the plugin is loaded. Only the format of mode 1 changes, the mode on show, so
  // the new text can come only from a reload.
  install.WriteIni(e2e::DefaultIniWith({
      {u"Options", u"ReloadIniOnCtrlR", u"1"},
      {u"Age Field (Mode 1)", u"FullDateTimeFormat", u"yyyy_mm"},
  }));
  // No Shift and no directory change, just the refresh. The underscore in yyyy_mm is shown as a
  // space, hence "2024 01".
  EXPECT_EQ(AgeAfter(live, tree, {kStateRefreshPressed}, false), u"2024 01");
}

// In-process, with the tick count held still: the delay lasts 1000 ms from
// the sort request, and the test must not depend on how fast the machine is.
TEST(FirstDisplayDelay, SortingByAgeDelaysTheFirstAgeAndSizeCellsOnce) {
  wintest::TempDir tree, pluginDir;
  wintest::WriteFileBytes(tree / L"a.txt", "a");
  wintest::WriteFileBytes(tree / L"b.txt", "b");
  wintest::WriteFileBytes(pluginDir / L"Kalimo.ini", e2e::DefaultIniWith({}));
  // Set before the clock is put in use, so the plugin starts from a real tick count that then
  // moves only through Advance.
  timesource::ManualClock::now = timesource::SystemNow();
  timesource::ManualClock::Use();
  hostsim::HostOptions options;
  options.fields = {kFieldAge, kFieldESize};
  e2e::LiveHost live(options, pluginDir.path);
  hostsim::Notify(live.host, kStateReadNewDir, tree.path);
  // This call is more than a query: asking for the sort order of an age column arms the delay that
  // the cells below meet.
  EXPECT_EQ(live.host.api.getDefaultSortOrder(0), -1);
  hostsim::Panel panel = hostsim::ShowPanel(live.host, tree.path);
  // firstResult is the host's first answer for the cell, result the one after it asked again.
  EXPECT_EQ(FindCell(panel, L"a.txt", kFieldAge)->firstResult, kResultDelayed);
  EXPECT_EQ(FindCell(panel, L"a.txt", kFieldAge)->result, kResultWideString) << "asked again from the background thread";
  EXPECT_EQ(FindCell(panel, L"a.txt", kFieldESize)->firstResult, kResultDelayed);
  EXPECT_EQ(FindCell(panel, L"b.txt", kFieldAge)->firstResult, kResultWideString) << "only the first path";
  EXPECT_EQ(FindCell(panel, L"b.txt", kFieldESize)->firstResult, kResultFloat);
  // No sort request came in between, so the first display has used up the delay for both columns.
  panel = hostsim::ShowPanel(live.host, tree.path);
  EXPECT_EQ(FindCell(panel, L"a.txt", kFieldAge)->firstResult, kResultWideString) << "once";
  EXPECT_EQ(FindCell(panel, L"a.txt", kFieldESize)->firstResult, kResultFloat);
  // Sorting by a column that is no age column arms nothing.
  EXPECT_EQ(live.host.api.getDefaultSortOrder(3), 1);
  panel = hostsim::ShowPanel(live.host, tree.path);
  EXPECT_EQ(FindCell(panel, L"a.txt", kFieldAge)->firstResult, kResultWideString);
  // Armed again, the delay lapses after 1000 ms.
  live.host.api.getDefaultSortOrder(1);
  // One millisecond past the limit. No cell was asked since the delay was armed, so an immediate
  // answer shows that it lapsed and was not used up.
  timesource::ManualClock::Advance(1001);
  panel = hostsim::ShowPanel(live.host, tree.path);
  EXPECT_EQ(FindCell(panel, L"a.txt", kFieldAge)->firstResult, kResultWideString);
  // Unloaded by hand because live lasts until the end of the test, and the plugin should be gone
  // before the clock it reads is replaced.
  live.Unload();
  timesource::SetForTesting(nullptr);
}

}  // namespace
