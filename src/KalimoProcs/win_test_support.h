#pragma once
// Helpers for Windows tests: files of chosen times and attributes in a
// scratch folder, and a host main window on the calling thread.
#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/temp_dir_test_util.h"
#include "KalimoProcs/text.h"
#include "KalimoProcs/wide_win.h"

namespace wintest {

inline text::Text U(const std::wstring& s) { return wide::FromW(s); }
inline std::wstring Wd(text::TextView s) { return wide::ToW(s); }

// A path as the Linux build tree names it, in the form Wine opens ("/x/y" is "Z:\\x\\y").
inline std::wstring WinePath(std::string p) {
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  std::wstring w(p.begin(), p.end());
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

using testsupport::TempDir;

inline bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
  win::FileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  DWORD written = 0;
  return WriteFile(h.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

inline std::string ReadFileBytes(const std::wstring& path) {
  win::FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!h) return {};
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

inline bool MakeDir(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

// Sets creation and last-write times (UTC file-time ticks; 0 leaves one as it is).
inline bool SetFileTicks(const std::wstring& path, int64_t creation, int64_t lastWrite) {
  win::FileHandle h(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return false;
  FILETIME c{DWORD(uint64_t(creation)), DWORD(uint64_t(creation) >> 32)};
  FILETIME w{DWORD(uint64_t(lastWrite)), DWORD(uint64_t(lastWrite) >> 32)};
  return SetFileTime(h.get(), creation ? &c : nullptr, nullptr, lastWrite ? &w : nullptr) != 0;
}

// The current UTC time as file-time ticks, minus `secondsAgo`.
inline int64_t TicksAgo(double secondsAgo) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  int64_t now = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return now - int64_t(secondsAgo * 1e7);
}

// Committed private memory of this process, summed over its address space:
// what a host's memory grows by. Read with VirtualQuery because Wine leaves
// the process memory counters at 0.
inline size_t CommittedPrivateBytes() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION m;
  for (const char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
    const char* next = static_cast<const char*>(m.BaseAddress) + m.RegionSize;
    if (next <= p) break;
    p = next;
  }
  return total;
}

// A top-level window of the host's main class, owned by the calling thread.
struct MainWindow {
  win::Window window;
  explicit MainWindow(const wchar_t* cls = L"TTOTAL_CMD") {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassExW(&wc);
    window.reset(
        CreateWindowExW(0, cls, L"test", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr));
  }
  HWND hwnd() const { return window.get(); }
};

}  // namespace wintest
