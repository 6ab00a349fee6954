// Faults from outside, through the built DLL: a settings file deleted,
// replaced by garbage or locked when a refresh reloads it; a plugin folder
// that cannot be written at start-up and at unload; the diagnostic log
// without a usable TEMP folder; the host's stop request arriving without
// pause while both threads ask. Each ends with what the plugin promises,
// and nothing written that should not be.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "freshness/date_journal.h"
#include "support/e2e_support.h"

namespace {

using namespace plugin;  // the host interface's numbers
using wintest::ChangedItems;
using wintest::SnapshotTree;
using wintest::TreeSnapshot;

constexpr double kHour = 3600;

std::wstring LockText(e2e::LiveHost& live, const std::wstring& file) {
  return hostsim::AskCell(live.host, file, kFieldLocked, 0).text;
}

// A folder whose date lies far before its newest file: a walk moves it later.
struct StaleFolder {
  wintest::TempDir dir;
  std::wstring folder = dir / L"stale";
  int64_t newest = wintest::TicksAgo(kHour) / 20000000 * 20000000;  // even seconds: listings read two
  StaleFolder() {
    EXPECT_TRUE(wintest::MakeDir(folder));
    EXPECT_TRUE(wintest::WriteFileBytes(folder + L"\\new.txt", "x"));
    EXPECT_TRUE(wintest::SetFileTicks(folder + L"\\new.txt", newest, newest));
    EXPECT_TRUE(wintest::SetFileTicks(folder, wintest::TicksAgo(100 * kHour), wintest::TicksAgo(100 * kHour)));
  }
  int64_t LastWrite() const {
    wintest::ItemState s;
    EXPECT_TRUE(wintest::ReadItem(folder, s));
    return s.lastWrite;
  }
};

// --- The settings file during a reload -------------------------------------

enum class Afterwards { kUnchanged, kAbsent, kModeOnly };

struct SettingsFault {
  const char* name;
  void (*apply)(const std::wstring& ini, win::FileHandle& holder);
  bool writeBack;             // ModeResetAfterTCRestart=0
  const wchar_t* lockText;    // what the lock column shows after the reload
  Afterwards afterUnload;
};

void Delete(const std::wstring& ini, win::FileHandle&) { EXPECT_TRUE(DeleteFileW(ini.c_str())); }

void BinaryGarbage(const std::wstring& ini, win::FileHandle&) {
  std::mt19937 rng(7);
  std::string bytes(4096, '\0');
  for (auto& b : bytes) b = char(rng());
  bytes.replace(100, 12, "\r\n[Options\r\n");
  EXPECT_TRUE(wintest::WriteFileBytes(ini, bytes));
}

// A UTF-16 byte-order mark, lone surrogates, a key without its section and
// an odd last byte.
void Utf16Garbage(const std::wstring& ini, win::FileHandle&) {
  std::u16string text = u"\xFEFF\xD800" u"Access=Mine\r\n[Locked Field\xDC00]\r\nAccess=Yours\r\n=\r\n";
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  EXPECT_TRUE(wintest::WriteFileBytes(ini, bytes + "\x41"));
}

void HoldWithoutSharing(const std::wstring& ini, win::FileHandle& holder) {
  holder.reset(CreateFileW(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(holder);
}

TEST(SettingsFileFaults, AReloadKeepsOrFallsBackAndWritesNothingOfItsOwn) {
  const SettingsFault faults[] = {
      // Unreadable or gone: the settings in force stay.
      {"deleted", &Delete, false, L"Free", Afterwards::kAbsent},
      // The display mode is written back into an absent file as a file of
      // that one key, as every single-value write does.
      {"deleted, mode written back", &Delete, true, L"Free", Afterwards::kModeOnly},
      {"held open without sharing, through the unload", &HoldWithoutSharing, true, L"Free", Afterwards::kUnchanged},
      // Readable: every key takes its fallback, the write-back too (off).
      {"binary garbage", &BinaryGarbage, true, L"Access", Afterwards::kUnchanged},
      {"UTF-16 garbage", &Utf16Garbage, true, L"Access", Afterwards::kUnchanged},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    wintest::TempDir files;
    const std::wstring file = files / L"a.txt";
    ASSERT_TRUE(wintest::WriteFileBytes(file, "a"));
    e2e::PluginInstall install(e2e::DefaultIniWith({{u"Options", u"ReloadIniOnCtrlR", u"1"},
                                                    {u"Locked Field", u"Access", u"Free"},
                                                    {u"Age Field (Mode Switch)", u"ModeResetAfterTCRestart",
                                                     f.writeBack ? u"0" : u"1"}})
                                   .c_str());
    e2e::LiveHost live(install);
    ASSERT_TRUE(live.loaded);
    hostsim::Notify(live.host, kStateReadNewDir, files.path);
    EXPECT_EQ(LockText(live, file), L"Free");

    win::FileHandle holder;
    std::string faulty = install.ReadIni();
    f.apply(install.IniPath(), holder);
    if (!holder) faulty = install.ReadIni();  // a held file cannot be read, nor changed
    hostsim::Notify(live.host, kStateRefreshPressed, files.path);
    hostsim::Notify(live.host, kStateReadNewDir, files.path);
    EXPECT_EQ(LockText(live, file), f.lockText);
    EXPECT_EQ(hostsim::AskCell(live.host, file, kFieldAge, 0).result, kResultWideString);
    live.Unload();
    holder.reset();

    switch (f.afterUnload) {
      case Afterwards::kUnchanged:
        EXPECT_EQ(install.ReadIni(), faulty);
        EXPECT_EQ(e2e::FolderNames(install.dir.path), (std::set<std::wstring>{L"KALIMO.dll", L"Kalimo.ini"}));
        break;
      case Afterwards::kAbsent:
        EXPECT_EQ(e2e::FolderNames(install.dir.path), std::set<std::wstring>{L"KALIMO.dll"});
        break;
      case Afterwards::kModeOnly:
        EXPECT_EQ(install.ReadIni(), "[Age Field (Mode Switch)]\r\nModeCurrent=1\r\n");
        EXPECT_EQ(e2e::FolderNames(install.dir.path), (std::set<std::wstring>{L"KALIMO.dll", L"Kalimo.ini"}));
        break;
    }
  }
}

// --- A plugin folder that cannot be written ---------------------------------

// Plugin folders that refuse new files to everyone, as a folder on a
// read-only share or one the user's rights do not cover. Wine's file system
// has no access lists that hold and the tests run as root, so CTest makes
// them before this test with the Linux immutable flag
// (tests/unwritable_folders.sh) and names their parent in
// KALIMO_UNWRITABLE: "startup" holds KALIMO.dll alone, "unload" KALIMO.dll
// and a Kalimo.ini that saves the display mode (the date journal is on, as
// it is unless switched off), "nojournal" one with DateJournal=0.
std::wstring UnwritableFolder(const wchar_t* name) {
  const char* env = std::getenv("KALIMO_UNWRITABLE");
  if (!env || !*env) return {};
  const std::wstring parent = wintest::WinePath(env);
  if (GetFileAttributesW((parent + L"\\not-possible").c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  return parent + L"\\" + name;
}

#define SKIP_WITHOUT(folder) \
  if ((folder).empty()) GTEST_SKIP() << "no folder that refuses new files (KALIMO_UNWRITABLE, made by CTest)"

// Loads the DLL of such a folder as the host does.
struct HostOfFolder {
  hostsim::LoadedPlugin plugin;
  hostsim::Host host;
  bool loaded = false;
  explicit HostOfFolder(const std::wstring& folder) {
    std::string error;
    loaded = hostsim::LoadPlugin(folder + L"\\KALIMO.dll", plugin, error) &&
             hostsim::OpenHost(plugin.api, {}, host, error);
    EXPECT_TRUE(loaded) << error;
  }
  void Unload() {
    hostsim::Unloading(host);
    hostsim::CloseHost(host);
    hostsim::UnloadPlugin(plugin);
  }
};

// Without a settings file the plugin runs on its built-in values and leaves
// the folder as it found it.
TEST(UnwritablePluginFolder, AtStartUpTheBuiltInValuesServeAndNothingIsWritten) {
  const std::wstring folder = UnwritableFolder(L"startup");
  SKIP_WITHOUT(folder);
  wintest::TempDir files;
  ASSERT_TRUE(wintest::WriteFileBytes(files / L"a.txt", "a"));
  HostOfFolder live(folder);
  ASSERT_TRUE(live.loaded);
  hostsim::Notify(live.host, kStateReadNewDir, files.path);
  EXPECT_EQ(hostsim::AskCell(live.host, files / L"a.txt", kFieldLocked, 0).text, L"Access");
  EXPECT_EQ(hostsim::AskCell(live.host, files / L"a.txt", kFieldESize, 0).result, kResultFloat);
  hostsim::Notify(live.host, kStateRefreshPressed, files.path);
  live.Unload();
  EXPECT_EQ(e2e::FolderNames(folder), std::set<std::wstring>{L"KALIMO.dll"});
}

// The display mode cannot be written back: it is dropped without a trace
// and the settings file stays as it was. The date journal cannot be kept
// either, so no folder date is written (a date without its line could not
// be put back): the folder shows the failed write, unless the journal is
// switched off.
TEST(UnwritablePluginFolder, AtUnloadTheModeIsNotSavedAndTheFileStaysWhole) {
  struct Case {
    const wchar_t* folder;
    bool written;
  } cases[] = {{L"unload", false}, {L"nojournal", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(hostsim::ToUtf8(c.folder));
    const std::wstring folder = UnwritableFolder(c.folder);
    SKIP_WITHOUT(folder);
    const std::string ini = wintest::ReadFileBytes(folder + L"\\Kalimo.ini");
    ASSERT_NE(ini, "");
    StaleFolder tree;
    const int64_t own = tree.LastWrite();
    HostOfFolder live(folder);
    ASSERT_TRUE(live.loaded);
    // Shift with the refresh and the directory read: mode 2, to be saved.
    hostsim::Notify(live.host, kStateRefreshPressed, tree.dir.path);
    hostsim::HoldKeys(true, false, false);
    hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
    hostsim::HoldKeys(false, false, false);
    hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
    hostsim::Cell cell;
    std::thread background([&] { cell = hostsim::AskCell(live.host, tree.folder, kFieldUpdateDirsOnly, 0); });
    background.join();
    EXPECT_EQ(tree.LastWrite(), c.written ? tree.newest : own);
    EXPECT_EQ(cell.text, c.written ? L"+ " : L"x ");
    live.Unload();
    EXPECT_EQ(wintest::ReadFileBytes(folder + L"\\Kalimo.ini"), ini);
    EXPECT_EQ(e2e::FolderNames(folder), (std::set<std::wstring>{L"KALIMO.dll", L"Kalimo.ini"}));
  }
}

// A folder that refuses its times (one on a read-only share) is named by
// kalimo-restore as not restored, and the exit code says so.
TEST(UnwritablePluginFolder, RestoreNamesAFolderThatRefusesItsTimesAndFails) {
  const std::wstring folder = UnwritableFolder(L"startup");
  SKIP_WITHOUT(folder);
  wintest::ItemState now;
  ASSERT_TRUE(wintest::ReadItem(folder, now));
  wintest::TempDir dir;
  const std::wstring journal = dir / L"Kalimo-dates.log";
  const int64_t hour = 36000000000LL;
  ASSERT_TRUE(wintest::WriteFileBytes(
      journal, std::string(freshness::kJournalHeader) +
                   freshness::FormatJournalLine({wintest::U(folder), now.creation, now.lastWrite - hour,
                                                 now.creation, now.lastWrite},
                                                now.lastWrite)));
  DWORD code = 0;
  const std::string out =
      e2e::RunProgram(e2e::BuiltProgram("KALIMO_RESTORE", "kalimo-restore.exe"), L"--journal \"" + journal + L"\"", &code);
  EXPECT_EQ(code, 1u) << out;
  EXPECT_EQ(out.rfind("NOT restored   " + hostsim::ToUtf8(folder) + ": cannot be written (error ", 0), 0u) << out;
  wintest::ItemState after;
  ASSERT_TRUE(wintest::ReadItem(folder, after));
  EXPECT_EQ(after.lastWrite, now.lastWrite);
}

// --- The diagnostic log without a usable TEMP -------------------------------

// Puts TEMP and the current directory back as they were.
struct EnvironmentGuard {
  std::wstring temp, directory;
  bool hadTemp;
  EnvironmentGuard() {
    wchar_t buf[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"TEMP", buf, MAX_PATH * 2);
    hadTemp = n > 0 && n < MAX_PATH * 2;
    if (hadTemp) temp.assign(buf, n);
    n = GetCurrentDirectoryW(MAX_PATH * 2, buf);
    directory.assign(buf, n);
  }
  ~EnvironmentGuard() {
    SetEnvironmentVariableW(L"TEMP", hadTemp ? temp.c_str() : nullptr);
    SetCurrentDirectoryW(directory.c_str());
  }
};

// The columns answer as always; the lines go nowhere, or, with TEMP not set
// at all, to the root of the current drive.
TEST(LogWithoutTemp, RequestsAreAnsweredAndLinesGoOnlyWhereTempLeads) {
  struct Case {
    const char* name;
    bool unset;
  } cases[] = {{"TEMP names a folder that does not exist", false}, {"TEMP not set", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::PluginInstall install(e2e::DefaultIniWith({{u"Everything", u"EverythingDebugLog", u"1"}}).c_str());
    StaleFolder tree;
    ASSERT_TRUE(wintest::WriteFileBytes(tree.dir / L"a.txt", "a"));
    const std::wstring missing = tree.dir / L"no-such-folder";
    // The root of the drive the tests' scratch folders are on.
    const std::wstring rootLog = tree.dir.path.wstring().substr(0, 3) + L"Kalimo-Everything.log";
    DeleteFileW(rootLog.c_str());
    {
      EnvironmentGuard guard;
      ASSERT_TRUE(SetCurrentDirectoryW(tree.dir.path.c_str()));
      ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", c.unset ? nullptr : missing.c_str()));
      const TreeSnapshot before = SnapshotTree(tree.dir.path);
      e2e::LiveHost live(install);
      ASSERT_TRUE(live.loaded);
      hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
      EXPECT_EQ(hostsim::AskCell(live.host, tree.dir / L"a.txt", kFieldAge, kFlagDelayIfSlow).result,
                kResultWideString);
      EXPECT_EQ(hostsim::AskCell(live.host, tree.dir / L"a.txt", kFieldESize, kFlagDelayIfSlow).result,
                kResultFloat);
      std::thread background([&] { hostsim::AskCell(live.host, tree.folder, kFieldAgeUpdateDirs, 0); });
      background.join();
      EXPECT_EQ(tree.LastWrite(), tree.newest);
      live.Unload();
      // Only the walked folder's date changed; no folder appeared.
      EXPECT_EQ(ChangedItems(before, SnapshotTree(tree.dir.path)), std::set<std::wstring>{L"stale"});
      EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    const std::string lines = wintest::ReadFileBytes(rootLog);
    if (c.unset) {
      EXPECT_NE(lines.find("logging enabled; class="), std::string::npos);
      EXPECT_NE(lines.find("GetAgeValue: field=1 flags=0"), std::string::npos);
    } else {
      EXPECT_EQ(lines, "");
    }
    DeleteFileW(rootLog.c_str());
  }
}

// --- Stop requests without pause -------------------------------------------

// Folders whose every walk needs many steps: "late" ones dated long before
// their newest file, "early" ones after all of their files.
struct StormTree {
  wintest::TempDir dir;
  std::vector<std::wstring> folders;
  std::map<std::wstring, int64_t> truth;  // the date a whole walk gives each folder
  StormTree() {
    const int64_t now = wintest::TicksAgo(0) / 20000000 * 20000000;
    for (int i = 0; i < 6; ++i) {
      const bool late = i % 2 == 0;
      const std::wstring folder = dir / ((late ? L"late" : L"early") + std::to_wstring(i));
      EXPECT_TRUE(wintest::MakeDir(folder));
      for (int f = 0; f < 40; ++f) {
        const std::wstring file = folder + L"\\f" + std::to_wstring(f);
        // Late: one new file among old ones, all older than the folder's
        // date but that one. Early: everything well before the folder.
        const int64_t t = late && f == 20 ? now - int64_t(kHour * 1e7) : now - int64_t((200 + f) * kHour * 1e7);
        EXPECT_TRUE(wintest::WriteFileBytes(file, "x"));
        EXPECT_TRUE(wintest::SetFileTicks(file, t, t));
      }
      const int64_t own = late ? now - int64_t(100 * kHour * 1e7) : now;
      EXPECT_TRUE(wintest::SetFileTicks(folder, own, own));
      truth[folder] = late ? now - int64_t(kHour * 1e7) : now - int64_t(200 * kHour * 1e7);
      folders.push_back(folder);
    }
  }
};

// Whatever the stops cut short, a folder's date is only ever its own or the
// one a whole walk gives it; once the stops end, every folder gets the latter.
TEST(StopStorm, CutShortWalksMoveNoDateWrongAndTheNextWalkFinishesTheWork) {
  StormTree tree;
  std::map<std::wstring, int64_t> own;
  for (const auto& f : tree.folders) {
    wintest::ItemState s;
    ASSERT_TRUE(wintest::ReadItem(f, s));
    own[f] = s.lastWrite;
  }
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"Everything", u"UseEverything", u"0"},
                                                  {u"Process Directories", u"MaxFilesToCheck", u"-1"}})
                                 .c_str());
  e2e::LiveHost live(install);
  ASSERT_TRUE(live.loaded);
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);

  std::atomic<bool> done{false};
  std::atomic<int> stops{0};
  std::thread storm([&] {
    while (!done) {
      hostsim::Stop(live.host, tree.dir.path);
      ++stops;
    }
  });
  std::set<int> codes;
  std::thread background([&] {
    for (int round = 0; round < 30; ++round)
      for (const auto& f : tree.folders) codes.insert(hostsim::AskCell(live.host, f, kFieldUpdateDirsOnly, 0).result);
  });
  std::set<int> mainCodes;
  for (int round = 0; round < 30; ++round)
    for (const auto& f : tree.folders)
      mainCodes.insert(hostsim::AskCell(live.host, f, kFieldAgeUpdateDirs, kFlagDelayIfSlow).result);
  background.join();
  done = true;
  storm.join();
  EXPECT_GT(stops.load(), 0);
  for (int rc : codes) EXPECT_TRUE(rc == kResultOnDemand || rc == kResultFieldEmpty || rc == kResultWideString) << rc;
  for (int rc : mainCodes) EXPECT_TRUE(rc == kResultDelayed || rc == kResultOnDemand || rc == kResultWideString) << rc;
  for (const auto& f : tree.folders) {
    wintest::ItemState s;
    ASSERT_TRUE(wintest::ReadItem(f, s));
    EXPECT_TRUE(s.lastWrite == own[f] || s.lastWrite == tree.truth[f]) << hostsim::ToUtf8(f) << " " << s.lastWrite;
  }

  const TreeSnapshot before = SnapshotTree(tree.dir.path);
  std::thread after([&] {
    for (const auto& f : tree.folders) hostsim::AskCell(live.host, f, kFieldUpdateDirsOnly, 0);
  });
  after.join();
  for (const auto& f : tree.folders) {
    wintest::ItemState s;
    ASSERT_TRUE(wintest::ReadItem(f, s));
    EXPECT_EQ(s.lastWrite, tree.truth[f]) << hostsim::ToUtf8(f);
  }
  // The walks wrote folder dates and nothing else.
  for (const auto& item : ChangedItems(before, SnapshotTree(tree.dir.path)))
    EXPECT_EQ(item.find(L'\\'), std::wstring::npos) << hostsim::ToUtf8(item);
}

}  // namespace
