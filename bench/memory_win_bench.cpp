// Private memory of the host process: before KALIMO.dll is loaded, after it
// loaded with the default settings (directory result cache of 65,535 slots
// allocated), and after 65,535 distinct folders had their freshness text stored.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "KalimoProcs/win_test_support.h"
#include "plugin_api.h"

namespace {

double PrivateMiB() {
  PROCESS_MEMORY_COUNTERS_EX c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
  // PagefileUsage is the commit charge, which Windows also reports as
  // PrivateUsage; Wine fills in only the former.
  SIZE_T bytes = c.PrivateUsage > c.PagefileUsage ? c.PrivateUsage : c.PagefileUsage;
  return double(bytes) / (1024.0 * 1024.0);
}

std::wstring Hex2(int i) {
  wchar_t b[8];
  swprintf(b, 8, L"%02x", i);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // A plugin folder of its own, removed at the end; the plugin writes its defaults there.
  wintest::TempDir scratch;
  const std::wstring& dir = scratch.path;
  std::wstring plugin = dir + L"\\KALIMO.dll";
  CopyFileW(wintest::WinePath(argc > 1 ? argv[1] : KALIMO_DLL_PATH).c_str(), plugin.c_str(), FALSE);

  // 256 x 256 folders, so that every path has its own last two components.
  std::wstring tree = dir + L"\\tree";
  CreateDirectoryW(tree.c_str(), nullptr);
  const int kFolders = 65535;
  auto folderPath = [&](int i) { return tree + L"\\" + Hex2(i >> 8) + L"\\" + Hex2(i & 255); };
  for (int hi = 0; hi < 256; ++hi) CreateDirectoryW((tree + L"\\" + Hex2(hi)).c_str(), nullptr);
  for (int i = 0; i < kFolders; ++i) CreateDirectoryW(folderPath(i).c_str(), nullptr);

  double before = PrivateMiB();
  hostsim::LoadedPlugin p;
  std::string error;
  if (!hostsim::LoadPlugin(plugin, p, error)) {
    std::printf("cannot load %ls: %s\n", plugin.c_str(), error.c_str());
    return 1;
  }
  double loaded = PrivateMiB();
  std::wstring treeArg = tree;
  p.api.sendStateInformationW(1, treeArg.data());
  alignas(8) char buf[2049];
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kFolders; ++i) {
    std::wstring f = folderPath(i);
    p.api.getValueW(f.data(), 1, 0, buf, 2049, 0);  // a background request: scanned and stored
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double filled = PrivateMiB();

  std::printf("Private memory of the host process (MiB):\n");
  std::printf("  before LoadLibrary                         %8.2f\n", before);
  std::printf("  after LoadLibrary, default settings        %8.2f   (+%.2f)\n", loaded, loaded - before);
  std::printf("  after %d folders stored                 %8.2f   (+%.2f over the loaded plugin)\n", kFolders, filled,
              filled - loaded);
  std::printf("  (%d folder requests took %.2f s, %.1f us each)\n", kFolders, secs, secs * 1e6 / kFolders);

  p.api.pluginUnloading();
  hostsim::UnloadPlugin(p);
  return 0;
}
