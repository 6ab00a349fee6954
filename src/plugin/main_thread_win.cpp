#include <windows.h>

#include "plugin/main_thread.h"

namespace plugin {
namespace {

BOOL CALLBACK CheckClass(HWND window, LPARAM found) {
  wchar_t name[32];
  int n = GetClassNameW(window, name, 32);
  if (n > 0 && lstrcmpiW(name, L"TTOTAL_CMD") == 0) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool IsHostMainWindowThread() {
  bool found = false;
  EnumThreadWindows(GetCurrentThreadId(), CheckClass, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace plugin
