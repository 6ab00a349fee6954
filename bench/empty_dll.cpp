// The baseline of the start-up benchmark: a DLL that does nothing when it is
// loaded, built and linked with the plugin's own flags, so that the difference
// in LoadLibrary time is the plugin's start-up and its size.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return TRUE;
}

extern "C" __declspec(dllexport) int WINAPI ContentGetSupportedFieldFlags(int) { return 0; }
