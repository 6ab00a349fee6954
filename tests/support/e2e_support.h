#pragma once
// End-to-end test support: a copy of the built KALIMO.dll in a scratch folder
// with its own Kalimo.ini, driven by the host imitation. The plugin can also
// be driven in-process (statically linked) when a test needs the clock seam.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KalimoProcs/win_test_support.h"
#include "host.h"

namespace e2e {

// The built DLL, as CTest passes it (KALIMO_DLL), in Windows form.
std::wstring BuiltDllPath();

// A built program as CTest names it in the environment variable `env`, in
// Windows form (`fallback` when it is not set).
std::wstring BuiltProgram(const char* env, const char* fallback);

// Runs `exe` with `args` (a command-line tail) and returns what it printed
// on standard output and standard error; `exitCode` receives its exit code.
std::string RunProgram(const std::wstring& exe, const std::wstring& args, DWORD* exitCode);

// A plugin folder: KALIMO.dll and, unless `ini` is null, a Kalimo.ini.
struct PluginInstall {
  wintest::TempDir dir;
  std::wstring dll;
  explicit PluginInstall(const char* ini = "");
  std::wstring IniPath() const { return dir / L"Kalimo.ini"; }
  std::string ReadIni() const { return wintest::ReadFileBytes(IniPath()); }
  void WriteIni(const std::string& ini) const { wintest::WriteFileBytes(IniPath(), ini); }
};

// The host imitation over a loaded plugin; unloads it at the end as the host does.
struct LiveHost {
  hostsim::LoadedPlugin plugin;
  hostsim::Host host;
  bool loaded = false;
  explicit LiveHost(const PluginInstall& install, hostsim::HostOptions options = {});
  // The plugin's nine calls taken from the plugin library linked into the test.
  explicit LiveHost(hostsim::HostOptions options, const std::wstring& pluginDir);
  ~LiveHost() { Unload(); }
  void Unload();
  bool inProcess = false;
};

// The final text of a row's cell for `field` (empty when absent).
const hostsim::Cell* FindCell(const hostsim::Panel& panel, const std::wstring& name, int field);
std::u16string Text(const hostsim::Cell* cell);

// The names in a folder, "." and ".." left out.
std::set<std::wstring> FolderNames(const std::wstring& dir);

}  // namespace e2e

namespace e2e {

struct IniChange {
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;
};
// The default settings file with some values changed, as a user edits it.
std::string DefaultIniWith(std::initializer_list<IniChange> changes);
std::string DefaultIniWith(const std::vector<IniChange>& changes);

}  // namespace e2e
