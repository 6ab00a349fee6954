#pragma once
// The nine calls of the host's content-plugin interface. The DLL exports thin
// wrappers around these; tests and the in-process host imitation call them
// directly. None of them lets an exception escape.
#include <cstdint>

#include "KalimoProcs/text.h"
#include "plugin/host_interface.h"

namespace plugin {

// Start-up of the library: settings beside `pluginDir` (with its trailing
// backslash), tables and locks. Runs from DllMain's process attach.
void StartUp(const text::Text& pluginDir);
// Releases what StartUp made: at FreeLibrary (DllMain's process detach while
// the process goes on), and between tests that start the plugin again.
void ShutDown();

int GetSupportedField(int fieldIndex, char* fieldName, char* units, int maxLength);
int GetSupportedFieldFlags(int fieldIndex);
int GetValueW(const char16_t* path, int fieldIndex, int unitIndex, void* value, int maxLength, int flags);
int GetValueA(const char* path, int fieldIndex, int unitIndex, void* value, int maxLength, int flags);
int GetDefaultSortOrder(int fieldIndex);
void SetDefaultParams(const HostParams* params);
void SendStateInformationW(int state, const char16_t* path);
void StopGetValueW(const char16_t* path);
void PluginUnloading();

}  // namespace plugin
