// The directory result cache seen from the host: the plugin linked in-process
// (so that the clock can be driven) under the host imitation. Folder dates are
// moved between panels; a cached freshness text still shows the old date.
#include <gtest/gtest.h>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/time_source.h"
#include "freshness/item_probes.h"
#include "support/e2e_support.h"

namespace {

using namespace plugin;  // the host interface's numbers

using e2e::FindCell;
using e2e::Text;
using timesource::ManualClock;

struct CacheFixture : ::testing::Test {
  wintest::TempDir pluginDir;
  wintest::TempDir tree;
  std::unique_ptr<e2e::LiveHost> live;

  void Start(std::initializer_list<e2e::IniChange> changes) {
    ManualClock::now = timesource::SystemNow();
    ManualClock::Use();
    wintest::WriteFileBytes(pluginDir / L"Kalimo.ini", e2e::DefaultIniWith(changes));
    wintest::MakeDir(tree / L"src");
    SetFolderDate(2024, 1);
    hostsim::HostOptions options;
    options.fields = {1};
    live = std::make_unique<e2e::LiveHost>(options, pluginDir.path);
  }
  void TearDown() override {
    live.reset();
    timesource::SetForTesting(nullptr);
  }
  void SetFolderDate(int year, int month) {
    daystamp::DayStamp when;
    calendar::Compose({year, month, 15, 12, 0, 0, 0}, when);
    int64_t ticks = freshness::DayStampToFileTime(when);
    wintest::SetFileTicks(tree / L"src", ticks, ticks);
  }
  void Notify(int state, bool shift = false) {
    hostsim::HoldKeys(shift, false, false);
    hostsim::Notify(live->host, state, tree.path);
    hostsim::HoldKeys(false, false, false);
  }
  // The first answer of the panel for the folder's "Age (Update Dirs)".
  std::u16string FirstAnswer() {
    hostsim::Panel p = hostsim::ShowPanel(live->host, tree.path);
    const hostsim::Cell* c = FindCell(p, L"src", kFieldAgeUpdateDirs);
    return c ? std::u16string(c->firstText.begin(), c->firstText.end()) : u"<missing>";
  }
};

TEST_F(CacheFixture, FreshnessTextLivesForItsLifetimeOnceTheHostHasNotified) {
  Start({});
  EXPECT_EQ(FirstAnswer(), u"\u00B7 2024.01");
  SetFolderDate(2023, 5);
  EXPECT_EQ(FirstAnswer(), u"\u00B7 2023.05") << "before any notification nothing cached is used";

  Notify(kStateReadNewDir);
  EXPECT_EQ(FirstAnswer(), u"2023.05") << "stored before the notification, used after it";
  SetFolderDate(2022, 3);
  ManualClock::Advance(599 * 1000);
  Notify(kStateReadNewDir);
  EXPECT_EQ(FirstAnswer(), u"2023.05") << "within CacheTTLSec the stored text answers";
  ManualClock::Advance(2 * 1000);
  Notify(kStateReadNewDir);
  EXPECT_EQ(FirstAnswer(), u"\u00B7 2022.03") << "after it, the folder is looked at again";
}

TEST_F(CacheFixture, AfterARefreshOnlyTwoSeconds) {
  Start({});
  Notify(kStateRefreshPressed);
  EXPECT_EQ(FirstAnswer(), u"\u00B7 2024.01");
  SetFolderDate(2023, 5);
  ManualClock::Advance(1500);
  Notify(kStateRefreshPressed);
  EXPECT_EQ(FirstAnswer(), u"2024.01");
  ManualClock::Advance(1000);
  Notify(kStateRefreshPressed);
  EXPECT_EQ(FirstAnswer(), u"\u00B7 2023.05");
}

TEST_F(CacheFixture, NotAcrossDisplayModes) {
  Start({{u"Age Field (Mode Switch)", u"ModeResetWhenDirChanged", u"0"}});
  Notify(kStateReadNewDir);
  EXPECT_EQ(FirstAnswer(), u"\u00B7 2024.01");
  SetFolderDate(2023, 5);
  Notify(kStateRefreshPressed);
  Notify(1, true);  // refresh then directory with Shift: mode 2, folder work paused
  Notify(kStateReadNewDir);        // a plain directory change: processing again, still mode 2
  EXPECT_EQ(FirstAnswer(), u"\u00B7 2023.05.15");
}

}  // namespace
