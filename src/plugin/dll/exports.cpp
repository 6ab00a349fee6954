// The DLL's exported surface: nine plain-named functions that forward to the
// plugin's entry points. DllMain runs start-up before any of them is called.
#include <windows.h>

#include "KalimoProcs/text.h"
#include "KalimoProcs/wide_win.h"
#include "plugin/entry_points.h"

namespace {

text::Text ModuleDirectory(HINSTANCE module) {
  // Grows the buffer until the whole name fits: the plugin may sit in a long path.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
  size_t slash = buf.find_last_of(L"\\/");
  return wide::FromW(buf.data(), slash == std::wstring::npos ? 0 : slash + 1);
}

}  // namespace

// The C++ runtime's emergency pool for exceptions (thrown when memory runs
// out), which the runtime makes when the library loads and never frees.
namespace __gnu_cxx {
void __freeres();
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    plugin::StartUp(ModuleDirectory(module));
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // FreeLibrary: the host unloads the plugin and goes on running (it does
    // so whenever the user changes the plugin configuration), so every table
    // goes back. At process exit (reserved != null) other threads were
    // stopped mid-work: release nothing.
    plugin::ShutDown();
    // The runtime linked into this library goes with it; without this, every
    // load and unload would leave its pool behind. Only static destructors
    // run after this point, and they throw nothing.
    __gnu_cxx::__freeres();
  }
  return TRUE;
}

int WINAPI ContentGetSupportedField(int fieldIndex, char* fieldName, char* units, int maxLength) {
  return plugin::GetSupportedField(fieldIndex, fieldName, units, maxLength);
}

int WINAPI ContentGetSupportedFieldFlags(int fieldIndex) { return plugin::GetSupportedFieldFlags(fieldIndex); }

int WINAPI ContentGetValueW(WCHAR* fileName, int fieldIndex, int unitIndex, void* fieldValue, int maxLength,
                            int flags) {
  return plugin::GetValueW(wide::U(fileName), fieldIndex, unitIndex, fieldValue, maxLength, flags);
}

int WINAPI ContentGetValue(char* fileName, int fieldIndex, int unitIndex, void* fieldValue, int maxLength,
                           int flags) {
  return plugin::GetValueA(fileName, fieldIndex, unitIndex, fieldValue, maxLength, flags);
}

int WINAPI ContentGetDefaultSortOrder(int fieldIndex) { return plugin::GetDefaultSortOrder(fieldIndex); }

void WINAPI ContentSetDefaultParams(plugin::HostParams* params) { plugin::SetDefaultParams(params); }

void WINAPI ContentSendStateInformationW(int state, WCHAR* path) { plugin::SendStateInformationW(state, wide::U(path)); }

void WINAPI ContentStopGetValueW(WCHAR* fileName) { plugin::StopGetValueW(wide::U(fileName)); }

void WINAPI ContentPluginUnloading(void) { plugin::PluginUnloading(); }

}  // extern "C"
