#include "plugin_api.h"

namespace hostsim {
namespace {

template <typename F>
bool Resolve(HMODULE m, const char* name, F& fn, std::string& error) {
  fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  if (!fn) error = std::string("missing export ") + name;
  return fn != nullptr;
}

}  // namespace

bool LoadPlugin(const std::wstring& dllPath, LoadedPlugin& out, std::string& error) {
  HMODULE m = LoadLibraryW(dllPath.c_str());
  if (!m) {
    error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return false;
  }
  PluginApi& a = out.api;
  bool ok = Resolve(m, "ContentGetSupportedField", a.getSupportedField, error) &&
            Resolve(m, "ContentGetSupportedFieldFlags", a.getSupportedFieldFlags, error) &&
            Resolve(m, "ContentGetValue", a.getValue, error) && Resolve(m, "ContentGetValueW", a.getValueW, error) &&
            Resolve(m, "ContentGetDefaultSortOrder", a.getDefaultSortOrder, error) &&
            Resolve(m, "ContentSetDefaultParams", a.setDefaultParams, error) &&
            Resolve(m, "ContentSendStateInformationW", a.sendStateInformationW, error) &&
            Resolve(m, "ContentStopGetValueW", a.stopGetValueW, error) &&
            Resolve(m, "ContentPluginUnloading", a.pluginUnloading, error);
  if (!ok) {
    FreeLibrary(m);
    return false;
  }
  out.module = m;
  return true;
}

void UnloadPlugin(LoadedPlugin& plugin) {
  if (plugin.module) FreeLibrary(plugin.module);
  plugin.module = nullptr;
  plugin.api = {};
}

}  // namespace hostsim
