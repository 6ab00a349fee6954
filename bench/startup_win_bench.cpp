// How long the host's LoadLibrary of KALIMO.dll takes, against LoadLibrary of
// a DLL that does nothing, built and linked with the same flags: the plugin's
// whole start-up runs in there, under the loader lock, while the host waits.
// Three cases: the settings file is there (every start but the first), it is
// missing (the plugin writes it), and it holds 10,000 group members.
//
// USER32 and ADVAPI32, which the plugin imports, are loaded first: a host
// has both loaded long before it loads its plugins.
//
// Then, as details for the log, where start-up time goes: each step of the
// plugin's start-up called once in this process (its first call, as in the
// host) through the plugin's library linked into the benchmark.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EverythingIPC/ev_client.h"
#include "KalimoProcs/regional_win.h"
#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "config/default_settings.h"
#include "config/ini_document.h"
#include "config/ini_file.h"
#include "config/settings_startup.h"
#include "config/settings_store.h"
#include "freshness/dir_cache.h"
#include "lock/lock_table.h"

namespace {

constexpr int kRounds = 21;

double LoadNs(const std::wstring& dll, bool& failed) {
  HMODULE module = nullptr;
  const double ns = bench::TimeNs([&] { module = LoadLibraryW(dll.c_str()); });
  if (!module) failed = true;
  else FreeLibrary(module);
  return ns;
}

// A settings file whose [FileGroups] holds 100 groups of 100 members each.
std::string GroupsFile() {
  config::IniDocument doc = config::DefaultSettingsDocument();
  for (int g = 1; g <= 100; ++g) {
    std::string key = (g < 10 ? "0" : "") + std::to_string(g);
    std::string list;
    for (int m = 0; m < 100; ++m) {
      // Extensions, prefixes and whole names, as users write them.
      std::string member = "name" + std::to_string(g) + "_" + std::to_string(m);
      list += (m % 3 == 0 ? "." + member : m % 3 == 1 ? member + "*" : member + ".txt") + "; ";
    }
    config::IniSetValue(doc, u"FileGroups", text::FromAscii(key), text::FromAscii(list));
    config::IniSetValue(doc, u"FileGroups", text::FromAscii(key + "_name"), text::FromAscii("Group " + key));
  }
  return config::SerializeIni(doc);
}

struct Case {
  const char* figure;
  const char* settings;  // the file's bytes before each load; null: no file
  double aim;
  const char* noAim;     // why there is none
};

void LoadRow(const Case& c, const std::wstring& plugin, const std::wstring& empty, const std::wstring& ini) {
  std::vector<double> plugins, empties, ratios;
  bool failed = false;
  for (int r = 0; r < kRounds; ++r) {
    const double before = LoadNs(empty, failed);
    if (c.settings) {
      wintest::WriteFileBytes(ini, c.settings);
    } else {
      DeleteFileW(ini.c_str());
    }
    const double load = LoadNs(plugin, failed);
    if (!c.settings && GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES) failed = true;
    const double after = LoadNs(empty, failed);
    plugins.push_back(load);
    empties.push_back((before + after) / 2);
    ratios.push_back(load / ((before + after) / 2));
  }
  bench::Row row;
  row.figure = c.figure;
  row.measured = bench::Duration(bench::Median(plugins));
  row.baseline = "LoadLibrary of an empty DLL " + bench::Duration(bench::Median(empties));
  row.ratio = bench::Median(ratios);
  row.aim = c.aim;
  row.noAim = c.aim < 0;
  if (row.noAim) row.aimText = c.noAim;
  if (failed) row.problem = "a load failed, or no settings file appeared";
  bench::Print(row);
}

// Each start-up step once, in the order the plugin's start-up takes them.
void StartUpSteps(const std::wstring& dir) {
  const text::Text missing = wintest::U(dir + L"\\steps-new.ini");
  const text::Text present = wintest::U(dir + L"\\steps.ini");
  config::ReplaceFileContents(present, config::SerializeIni(config::DefaultSettingsDocument()));
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"regional settings", [] { patterns::LoadRegionalFormatSettings(); }},
      {"search-service client module start", [] { everything::EvStartModule(); }},
      {"settings file loaded", [&] { config::Publish(config::StartUp(present)); }},
      {"settings file written (none there)", [&] { config::Publish(config::StartUp(missing)); }},
      {"directory cache of 65,535 slots", [] { freshness::AllocateDirCache(65535); }},
      {"lock column's table", [] { lockcol::InitLockTable(); }},
  };
  std::printf("start-up steps, first call in this process:\n");
  for (const Step& s : steps) std::printf("  %-40s %s\n", s.what, bench::Duration(bench::TimeNs(s.run)).c_str());
  lockcol::DeleteLockTable();
  freshness::ReleaseDirCache();
  config::Publish(nullptr);
  everything::EvEndModule();
}

}  // namespace

int main(int argc, char** argv) {
  LoadLibraryW(L"user32.dll");
  LoadLibraryW(L"advapi32.dll");
  wintest::TempDir scratch;
  const std::wstring dir = scratch.path.wstring();
  StartUpSteps(dir);

  const std::wstring plugin = dir + L"\\KALIMO.dll", empty = dir + L"\\EMPTY.dll", ini = dir + L"\\Kalimo.ini";
  CopyFileW(wintest::WinePath(argc > 1 ? argv[1] : KALIMO_DLL_PATH).c_str(), plugin.c_str(), FALSE);
  CopyFileW(wintest::WinePath(KALIMO_EMPTY_DLL_PATH).c_str(), empty.c_str(), FALSE);
  const std::string defaults = config::SerializeIni(config::DefaultSettingsDocument());
  const std::string groups = GroupsFile();
  std::printf("LoadLibrary, %d rounds of empty DLL, plugin, empty DLL; medians\n", kRounds);
  const Case cases[] = {
      {"LoadLibrary, settings file there", defaults.c_str(), 3.0, nullptr},
      {"LoadLibrary, no settings file (written, flushed to disk)", nullptr, -1, "none set: first start only"},
      {"LoadLibrary, settings with 10,000 group members", groups.c_str(), -1, "none set"},
  };
  for (const Case& c : cases) LoadRow(c, plugin, empty, ini);
  return 0;
}
