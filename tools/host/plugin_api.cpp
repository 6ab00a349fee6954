/*
 * Binds a content plugin DLL to a table of function pointers at run time. LoadPlugin loads the
 * module, looks up each call by its export name and hands the module to the caller only when every
 * lookup succeeded. UnloadPlugin frees the module and clears the table, so a set `module` is the
 * sign that the pointers may be called.
 */
#include "plugin_api.h"

namespace hostsim {
namespace {

template <typename F>
bool Resolve(HMODULE m, const char* name, F& fn, std::string& error) {
  // The cast takes the signature from PluginApi on trust; GetProcAddress confirms only the name.
  fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  if (!fn) error = std::string("missing export ") + name;
  return fn != nullptr;
}

}  // namespace

bool LoadPlugin(const std::wstring& dllPath, LoadedPlugin& out, std::string& error) {
  HMODULE loaded = LoadLibraryW(dllPath.c_str());
  if (!loaded) {
    error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return false;
  }
  win::Library m(loaded);
  PluginApi& a = out.api;
  // The chain stops at the first missing export, so `error` names that one.
  bool ok = Resolve(loaded, "ContentGetSupportedField", a.getSupportedField, error) &&
            Resolve(loaded, "ContentGetSupportedFieldFlags", a.getSupportedFieldFlags, error) &&
            Resolve(loaded, "ContentGetValue", a.getValue, error) &&
            Resolve(loaded, "ContentGetValueW", a.getValueW, error) &&
            Resolve(loaded, "ContentGetDefaultSortOrder", a.getDefaultSortOrder, error) &&
            Resolve(loaded, "ContentSetDefaultParams", a.setDefaultParams, error) &&
            Resolve(loaded, "ContentSendStateInformationW", a.sendStateInformationW, error) &&
            Resolve(loaded, "ContentStopGetValueW", a.stopGetValueW, error) &&
            Resolve(loaded, "ContentPluginUnloading", a.pluginUnloading, error);
  if (!ok) return false;  // `m` frees the module
  out.module = std::move(m);
  return true;
}

void UnloadPlugin(LoadedPlugin& plugin) {
  // Cleared pointers are null instead of pointing into unmapped code.
  plugin.module.reset();
  plugin.api = {};
}

}  // namespace hostsim
