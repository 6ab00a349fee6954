/*
 * Gives the end-to-end tests a plugin to drive, helper programs to run and ways to read the
 * results. A PluginInstall prepares a folder with the DLL and its settings, and a LiveHost opens
 * the host imitation over that DLL or over the plugin functions linked into the test. Both
 * constructors record success in `loaded`, and Unload uses it with `inProcess` to choose the
 * matching teardown. Setup failures are reported with EXPECT, so the test keeps running after one.
 */
#include "support/e2e_support.h"

#include <cstdlib>

#include "KalimoProcs/handle_win.h"
#include "plugin/entry_points.h"

namespace e2e {

std::wstring BuiltDllPath() {
  // CTest hands over the Unix path of the build tree.
  const char* env = std::getenv("KALIMO_DLL");
  return wintest::WinePath(env ? env : "KALIMO.dll");
}

std::wstring BuiltProgram(const char* env, const char* fallback) {
  const char* value = std::getenv(env);
  return wintest::WinePath(value ? value : fallback);
}

// An empty result with exit code 9999 means that the pipe or the process could not be created.
std::string RunProgram(const std::wstring& exe, const std::wstring& args, DWORD* exitCode) {
  // The quotes keep a path with spaces together as the program name, because CreateProcessW gets
  // no separate application name and parses this line. It also needs a writable buffer, so `cmd`
  // cannot be const.
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  *exitCode = 9999;
  if (!CreatePipe(&readRaw, &writeRaw, &sa, 0)) return {};
  win::Handle readEnd(readRaw), writeEnd(writeRaw);
  // Both pipe ends were created inheritable; the child must get only the write end.
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd.get();
  si.hStdError = writeEnd.get();
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string out;
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return {};
  win::Handle process(pi.hProcess), thread(pi.hThread);
  writeEnd.reset();  // the child holds the only write end now, so the reads end when it exits
  char buf[4096];
  DWORD n;
  while (ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  // Waiting comes after reading: a child that fills the pipe blocks until someone drains it, so
  // waiting first could stall both sides.
  WaitForSingleObject(process.get(), 60000);
  GetExitCodeProcess(process.get(), exitCode);
  return out;
}

// An empty `ini` still writes an empty Kalimo.ini; only null leaves the file out.
PluginInstall::PluginInstall(const char* ini) {
  dll = dir / L"KALIMO.dll";
  EXPECT_TRUE(CopyFileW(BuiltDllPath().c_str(), dll.c_str(), FALSE)) << "cannot copy the built DLL";
  if (ini) WriteIni(ini);
}

LiveHost::LiveHost(const PluginInstall& install, hostsim::HostOptions options) {
  std::string error;
  loaded = hostsim::LoadPlugin(install.dll, plugin, error);
  EXPECT_TRUE(loaded) << error;
  if (loaded) {
    EXPECT_TRUE(hostsim::OpenHost(plugin.api, options, host, error)) << error;
  }
}

namespace {

// Adapters from the host's calling convention to the plugin's entry points.
int WINAPI InGetSupportedField(int i, char* n, char* u, int l) { return plugin::GetSupportedField(i, n, u, l); }
int WINAPI InGetSupportedFieldFlags(int i) { return plugin::GetSupportedFieldFlags(i); }
int WINAPI InGetValue(char* p, int f, int u, void* v, int l, int fl) { return plugin::GetValueA(p, f, u, v, l, fl); }
int WINAPI InGetValueW(WCHAR* p, int f, int u, void* v, int l, int fl) {
  return plugin::GetValueW(wide::U(p), f, u, v, l, fl);
}
int WINAPI InGetDefaultSortOrder(int f) { return plugin::GetDefaultSortOrder(f); }
void WINAPI InSetDefaultParams(hostsim::DefaultParams* p) {
  // The cast copies nothing, so hostsim::DefaultParams and plugin::HostParams must keep the same
  // layout.
  plugin::SetDefaultParams(reinterpret_cast<const plugin::HostParams*>(p));
}
void WINAPI InSendStateInformationW(int s, WCHAR* p) {
  plugin::SendStateInformationW(s, wide::U(p));
}
void WINAPI InStopGetValueW(WCHAR* p) { plugin::StopGetValueW(wide::U(p)); }
void WINAPI InPluginUnloading() { plugin::PluginUnloading(); }

}  // namespace

// StartUp has to run before OpenHost, which receives the table of adapters into the plugin. The
// folder is passed with a trailing backslash, so callers give `pluginDir` without one.
LiveHost::LiveHost(hostsim::HostOptions options, const std::wstring& pluginDir) : inProcess(true) {
  plugin::StartUp(wintest::U(pluginDir + L"\\"));
  hostsim::PluginApi api;
  api.getSupportedField = InGetSupportedField;
  api.getSupportedFieldFlags = InGetSupportedFieldFlags;
  api.getValue = InGetValue;
  api.getValueW = InGetValueW;
  api.getDefaultSortOrder = InGetDefaultSortOrder;
  api.setDefaultParams = InSetDefaultParams;
  api.sendStateInformationW = InSendStateInformationW;
  api.stopGetValueW = InStopGetValueW;
  api.pluginUnloading = InPluginUnloading;
  std::string error;
  loaded = hostsim::OpenHost(api, options, host, error);
  EXPECT_TRUE(loaded) << error;
}

// Clearing `loaded` makes a second call harmless, so a test may unload early and the destructor
// can still call this. The host is told and closed first, while the plugin's functions can still
// be called.
void LiveHost::Unload() {
  if (!loaded) return;
  hostsim::Unloading(host);
  hostsim::CloseHost(host);
  if (inProcess)
    plugin::ShutDown();
  else
    hostsim::UnloadPlugin(plugin);
  loaded = false;
}

// `cells` runs parallel to `columns`, so the column's index picks the cell. The returned pointer
// points into `panel` and is valid only while its rows stay unchanged.
const hostsim::Cell* FindCell(const hostsim::Panel& panel, const std::wstring& name, int field) {
  for (const auto& row : panel.rows) {
    if (row.name != name) continue;
    for (size_t c = 0; c < panel.columns.size(); ++c)
      if (panel.columns[c].field == field) return &row.cells[c];
  }
  return nullptr;
}

std::u16string Text(const hostsim::Cell* cell) {
  if (!cell) return u"<missing>";
  return std::u16string(cell->text.begin(), cell->text.end());
}

// A folder that cannot be opened gives an empty set, the same as an empty folder.
std::set<std::wstring> FolderNames(const std::wstring& dir) {
  std::set<std::wstring> out;
  WIN32_FIND_DATAW fd;
  win::FindHandle find(FindFirstFileW((dir + L"\\*").c_str(), &fd));
  if (!find) return out;
  do {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") out.insert(n);
  } while (FindNextFileW(find.get(), &fd));
  return out;
}

}  // namespace e2e

#include "config/default_settings.h"

namespace e2e {

std::string DefaultIniWith(std::initializer_list<IniChange> changes) {
  return DefaultIniWith(std::vector<IniChange>(changes));
}

// Each call starts from a fresh default document and applies the changes in the order given.
std::string DefaultIniWith(const std::vector<IniChange>& changes) {
  config::IniDocument doc = config::DefaultSettingsDocument();
  for (const auto& c : changes) config::IniSetValue(doc, c.section, c.key, c.value);
  return config::SerializeIni(doc);
}

}  // namespace e2e
