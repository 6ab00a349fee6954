// scratch
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_cache.h"
#include "KalimoProcs/regional_win.h"
#include "KalimoProcs/win_test_support.h"
#include "config/settings_startup.h"
#include "config/default_settings.h"
#include "config/ini_file.h"
#include "config/ini_document.h"
#include "freshness/dir_cache.h"
#include "lock/lock_table.h"
#include "plugin/entry_points.h"
#include "config/settings_store.h"

namespace {
double LoadNs(const std::wstring& dll, HMODULE& out) {
  auto t0 = std::chrono::steady_clock::now();
  out = LoadLibraryW(dll.c_str());
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count();
}
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Time(const std::function<void()>& f) {
  std::vector<double> v;
  for (int r = 0; r < 15; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    v.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return Median(v);
}
}  // namespace

int main(int argc, char** argv) {
  LoadLibraryW(L"user32.dll");
  LoadLibraryW(L"advapi32.dll");
  wintest::TempDir scratch;
  {
    const std::wstring ini0 = scratch.path.wstring() + L"\\cold.ini";
    auto once = [](const char* what, const std::function<void()>& f) {
      auto t0 = std::chrono::steady_clock::now();
      f();
      std::printf("cold %-12s %.0f us\n", what, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    };
    once("regional", [] { patterns::LoadRegionalFormatSettings(); });
    once("ev", [] { everything::EvStartModule(); });
    once("config", [&] { config::Publish(config::StartUp(wintest::U(ini0))); });
    once("config2", [&] { config::Publish(config::StartUp(wintest::U(ini0))); });
    once("cache", [] { freshness::AllocateDirCache(65535); });
    once("locks", [] { lockcol::InitLockTable(); });
  }
  const std::wstring dir = scratch.path.wstring();
  const std::wstring plugin = dir + L"\\KALIMO.dll", empty = dir + L"\\EMPTY.dll", ini = dir + L"\\Kalimo.ini";
  CopyFileW(wintest::WinePath(KALIMO_DLL_PATH).c_str(), plugin.c_str(), FALSE);
  CopyFileW(wintest::WinePath(KALIMO_EMPTY_DLL_PATH).c_str(), empty.c_str(), FALSE);
  std::vector<double> e, withFile, noFile, other;
  const std::wstring otherDll = dir + L"\\other\\KALIMO.dll";
  CreateDirectoryW((dir + L"\\other").c_str(), nullptr);
  if (argc > 1) CopyFileW(wintest::WinePath(argv[1]).c_str(), otherDll.c_str(), FALSE);
  for (int r = 0; r < 30; ++r) {
    HMODULE m;
    e.push_back(LoadNs(empty, m));
    FreeLibrary(m);
    withFile.push_back(LoadNs(plugin, m));
    if (!m) std::printf("load failed %lu\n", GetLastError());
    FreeLibrary(m);
    if (argc > 1) { other.push_back(LoadNs(otherDll, m)); FreeLibrary(m); }
    DeleteFileW(ini.c_str());
    noFile.push_back(LoadNs(plugin, m));
    FreeLibrary(m);
  }
  std::printf("empty %.0f us, plugin with file %.0f us, without %.0f us\n", Median(e) / 1e3, Median(withFile) / 1e3,
              Median(noFile) / 1e3);
  if (argc > 1) std::printf("other with file %.0f us\n", Median(other) / 1e3);
  const text::Text iniPath = wintest::U(ini);
  std::printf("regional %.0f us\n", Time([] { patterns::LoadRegionalFormatSettings(); }));
  std::printf("ev start %.0f us\n", Time([] { everything::EvStartModule(); everything::EvEndModule(); }));
  std::printf("tables %.0f us\n", Time([] { auto t = std::make_unique<everything::EvTables>(); }));
  std::printf("elevation %.0f us\n", Time([] {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
  }));
  std::printf("getproc %.0f us\n", Time([] { GetProcAddress(GetModuleHandleW(L"kernel32"), "GetFinalPathNameByHandleW"); }));
  const size_t big = 2 * 16384 * sizeof(everything::TEvCacheEntry);
  std::printf("entry %zu bytes\n", sizeof(everything::TEvCacheEntry));
  std::printf("calloc %.0f us\n", Time([&] { free(calloc(1, big)); }));
  std::printf("calloc+touch %.0f us\n", Time([&] { char* p = (char*)calloc(1, big); for (size_t i = 0; i < big; i += 4096) p[i] = 1; free(p); }));
  std::printf("malloc+memset %.0f us\n", Time([&] { char* p = (char*)malloc(big); memset(p, 0, big); free(p); }));
  std::printf("virtualalloc+touch %.0f us\n", Time([&] { char* p = (char*)VirtualAlloc(nullptr, big, MEM_COMMIT|MEM_RESERVE, PAGE_READWRITE); for (size_t i = 0; i < big; i += 4096) p[i] = 1; VirtualFree(p, 0, MEM_RELEASE); }));
  std::printf("vector<unique_ptr> %.0f us\n", Time([&] { std::vector<std::unique_ptr<everything::TEvCacheEntry>> a(16384), b(16384); }));
  std::printf("config load %.0f us\n", Time([&] { config::StartUp(iniPath); }));
  std::printf("config write %.0f us\n", Time([&] { DeleteFileW(ini.c_str()); config::StartUp(iniPath); }));
  std::printf("doc %.0f us\n", Time([&] { config::DefaultSettingsDocument(); }));
  auto doc = config::DefaultSettingsDocument();
  std::printf("serialize %.0f us\n", Time([&] { config::SerializeIni(doc); }));
  std::string bytes = config::SerializeIni(doc);
  std::printf("bytes %zu\n", bytes.size());
  std::printf("replace %.0f us\n", Time([&] { DeleteFileW(ini.c_str()); config::ReplaceFileContents(iniPath, bytes); }));
  std::printf("delete only %.0f us\n", Time([&] { DeleteFileW(ini.c_str()); }));
  std::printf("create+write %.0f us\n", Time([&] { DeleteFileW(ini.c_str()); HANDLE h = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr); DWORD w; WriteFile(h, bytes.data(), bytes.size(), &w, nullptr); CloseHandle(h); }));
  std::printf("create+write+flush %.0f us\n", Time([&] { DeleteFileW(ini.c_str()); HANDLE h = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr); DWORD w; WriteFile(h, bytes.data(), bytes.size(), &w, nullptr); FlushFileBuffers(h); CloseHandle(h); }));
  std::printf("cache %.0f us\n", Time([&] { freshness::AllocateDirCache(65535); freshness::ReleaseDirCache(); }));
  std::printf("lock table %.0f us\n", Time([&] { lockcol::InitLockTable(); lockcol::DeleteLockTable(); }));
  const text::Text d = wintest::U(dir + L"\\");
  std::printf("whole StartUp %.0f us\n", Time([&] { plugin::StartUp(d); plugin::ShutDown(); }));
  return 0;
}
