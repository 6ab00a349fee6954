#pragma once
// The nine calls of a content plugin, as a host sees them: taken from a DLL
// with GetProcAddress, or from the plugin library linked into a test.
#include <windows.h>

#include <string>

#include "KalimoProcs/handle_win.h"
#include "plugin/host_interface.h"

namespace hostsim {

struct DefaultParams {
  int size;
  DWORD versionLow;
  DWORD versionHigh;
  char defaultIniName[MAX_PATH];
};
// The plugin reads the record by its own declaration: both must agree.
static_assert(sizeof(DefaultParams) == sizeof(plugin::HostParams));

struct PluginApi {
  int(WINAPI* getSupportedField)(int, char*, char*, int) = nullptr;
  int(WINAPI* getSupportedFieldFlags)(int) = nullptr;
  int(WINAPI* getValue)(char*, int, int, void*, int, int) = nullptr;
  int(WINAPI* getValueW)(WCHAR*, int, int, void*, int, int) = nullptr;
  int(WINAPI* getDefaultSortOrder)(int) = nullptr;
  void(WINAPI* setDefaultParams)(DefaultParams*) = nullptr;
  void(WINAPI* sendStateInformationW)(int, WCHAR*) = nullptr;
  void(WINAPI* stopGetValueW)(WCHAR*) = nullptr;
  void(WINAPI* pluginUnloading)() = nullptr;
};

// Loads the DLL and resolves all nine calls; on failure `error` names what
// was missing and the module is freed.
struct LoadedPlugin {
  win::Library module;
  PluginApi api;
};
bool LoadPlugin(const std::wstring& dllPath, LoadedPlugin& out, std::string& error);
void UnloadPlugin(LoadedPlugin& plugin);

}  // namespace hostsim
