// Cost of one "Age" cell and one "Type Sort" cell of a file through the built
// KALIMO.dll, against one bare GetFileAttributesExW of the same path (each
// cell makes one such query; the text work should add little to it).
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench_util.h"
#include "KalimoProcs/win_test_support.h"
#include "plugin_api.h"

int main(int argc, char** argv) {
  // A plugin folder of its own, removed at the end; the plugin writes its defaults there.
  wintest::TempDir scratch;
  const std::wstring& dir = scratch.path;
  std::wstring plugin = dir + L"\\KALIMO.dll";
  CopyFileW(wintest::WinePath(argc > 1 ? argv[1] : KALIMO_DLL_PATH).c_str(), plugin.c_str(), FALSE);
  std::wstring file = dir + L"\\readme.txt";
  wintest::WriteFileBytes(file, "");

  hostsim::LoadedPlugin p;
  std::string error;
  if (!hostsim::LoadPlugin(plugin, p, error)) {
    std::printf("cannot load %ls: %s\n", plugin.c_str(), error.c_str());
    return 1;
  }
  const int calls = 20000, repeats = 5;
  WIN32_FILE_ATTRIBUTE_DATA data;
  double bare = bench::NanosPerCall(calls, repeats, [&] { GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data); });
  alignas(8) char buf[2049];
  std::wstring path = file;
  // Flag 0 on a thread without a host window. Before the host's first
  // notification no cached text is used, so every cell is worked out.
  double age = bench::NanosPerCall(calls, repeats, [&] { p.api.getValueW(path.data(), 0, 0, buf, 2049, 0); });
  double typeSort = bench::NanosPerCall(calls, repeats, [&] { p.api.getValueW(path.data(), 4, 0, buf, 2049, 0); });
  // While browsing, type texts come from the directory result cache.
  std::wstring dirArg = dir;
  p.api.sendStateInformationW(1, dirArg.data());
  double typeSortCached =
      bench::NanosPerCall(calls, repeats, [&] { p.api.getValueW(path.data(), 4, 0, buf, 2049, 0); });
  std::printf("One cell of a file, best of %d runs of %d calls (ratio to the bare attribute query):\n", repeats, calls);
  bench::Row("GetFileAttributesExW (baseline)", bare, bare);
  bench::Row("\"Age\" cell", age, bare);
  bench::Row("\"Type Sort\" cell", typeSort, bare);
  bench::Row("\"Type Sort\" cell while browsing (cached)", typeSortCached, bare);

  p.api.pluginUnloading();
  hostsim::UnloadPlugin(p);
  return 0;
}
