// Costs of the freshness columns, each against a baseline measured in the
// same run:
//  - one "Age (Update Dirs)" / "Update Dirs Only" cell through the built
//    KALIMO.dll, against one bare GetFileAttributesExW of the same item;
//  - the tree walk over about 2,000 folders and 50,000 files, with unlimited
//    depth and budget and every folder date already in line (nothing to
//    write), against a bare FindFirstFileW/FindNextFileW walk of the tree.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "freshness/dir_scan.h"
#include "plugin_api.h"

namespace {

constexpr int kFieldAgeUpdateDirs = 1, kFieldUpdateDirsOnly = 6, kFlagDelayIfSlow = 1;

struct Timing {
  double bare = 1e300, cell = 1e300;
};

// Best of 5 alternating runs of the bare query and of the cell, on the
// calling thread or on a thread of its own (the host's background thread),
// so that a slow moment of a shared machine hits both alike.
Timing Measure(bool background, int calls, const std::function<void()>& bare, const std::function<void()>& op) {
  Timing t;
  auto run = [&] {
    for (int r = 0; r < 5; ++r) {
      t.bare = std::min(t.bare, bench::NanosPerCall(calls, 1, bare));
      t.cell = std::min(t.cell, bench::NanosPerCall(calls, 1, op));
    }
  };
  if (!background) {
    run();
  } else {
    std::thread worker(run);
    worker.join();
  }
  return t;
}

void CellCosts(const std::wstring& dllSource) {
  wintest::TempDir scratch;
  const std::wstring dir = scratch.path.wstring();
  const std::wstring dll = dir + L"\\KALIMO.dll";
  CopyFileW(dllSource.c_str(), dll.c_str(), FALSE);
  std::wstring file = dir + L"\\readme.txt", folder = dir + L"\\sub";
  wintest::WriteFileBytes(file, "x");
  wintest::MakeDir(folder);
  for (int i = 0; i < 10; ++i) wintest::WriteFileBytes(folder + L"\\f" + std::to_wstring(i), "x");

  hostsim::LoadedPlugin p;
  std::string error;
  if (!hostsim::LoadPlugin(dll, p, error)) {
    std::printf("cannot load %ls: %s\n", dll.c_str(), error.c_str());
    return;
  }
  wintest::MainWindow host;  // this thread is the host's main window thread
  std::wstring dirArg = dir;
  p.api.sendStateInformationW(1, dirArg.data());
  alignas(8) char buf[2049];
  auto cell = [&](std::wstring& path, int field, int flags) {
    return [&p, &path, field, flags, &buf] { p.api.getValueW(path.data(), field, 0, buf, 2049, flags); };
  };
  const int calls = 20000;
  WIN32_FILE_ATTRIBUTE_DATA data;
  auto bare = [&] { GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data); };
  // The folder is walked once by the background thread; every later
  // request comes from the cache (the host's pauses are short here, so none
  // of them counts as a request on demand).
  Measure(true, 1, bare, cell(folder, kFieldAgeUpdateDirs, 0));
  struct Case {
    const char* what;
    bool background;
    std::wstring* path;
    int field, flags;
  } cases[] = {
      {"file, \"Age (Update Dirs)\", background thread", true, &file, kFieldAgeUpdateDirs, 0},
      {"file, \"Age (Update Dirs)\", host sorting (main)", false, &file, kFieldAgeUpdateDirs, 0},
      {"file, \"Update Dirs Only\", background thread", true, &file, kFieldUpdateDirsOnly, 0},
      {"folder from the cache, shown (main, flag 1)", false, &folder, kFieldAgeUpdateDirs, kFlagDelayIfSlow},
      {"folder from the cache, background thread", true, &folder, kFieldAgeUpdateDirs, 0},
      {"folder from the cache, \"Update Dirs Only\"", true, &folder, kFieldUpdateDirsOnly, 0},
  };
  std::printf("One freshness cell, best of 5 runs of %d calls, each against GetFileAttributesExW of the\n"
              "same item measured alternately with it:\n", calls);
  for (const Case& c : cases) {
    Timing t = Measure(c.background, calls, bare, cell(*c.path, c.field, c.flags));
    std::printf("  %-48s %8.0f ns   x%.2f   (bare query %.0f ns)\n", c.what, t.cell, t.cell / t.bare, t.bare);
  }
  p.api.pluginUnloading();
  hostsim::UnloadPlugin(p);
}

// The generated tree: 12 folders, 12 in each and 12 in each of those
// (1,884 with the root), 27 files in each of the deepest and 20 elsewhere.
int MakeTree(const std::wstring& dir, int level, int& files) {
  int folders = 1;
  const int count = level == 3 ? 27 : 20;
  for (int i = 0; i < count; ++i) {
    HANDLE h = CreateFileW((dir + L"\\file" + std::to_wstring(i) + L".dat").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    ++files;
  }
  if (level == 3) return folders;
  for (int i = 0; i < 12; ++i) {
    const std::wstring sub = dir + L"\\dir" + std::to_wstring(i);
    CreateDirectoryW(sub.c_str(), nullptr);
    folders += MakeTree(sub, level + 1, files);
  }
  return folders;
}

// The least a walk must do: list every folder, look at every entry's
// attributes and date.
template <typename Open>
void BareWalk(const std::wstring& dir, int64_t& newest, size_t& entries, Open open) {
  WIN32_FIND_DATAW fd;
  HANDLE h = open((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> subs;
  do {
    ++entries;
    const int64_t t = (int64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
    if (t > newest) newest = t;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && fd.cFileName[0] != L'.') subs.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  for (const auto& s : subs) BareWalk(dir + L"\\" + s, newest, entries, open);
}

void TreeWalk() {
  wintest::TempDir scratch;
  const std::wstring root = scratch.path.wstring() + L"\\tree";
  CreateDirectoryW(root.c_str(), nullptr);
  int files = 0;
  const int folders = MakeTree(root, 0, files);
  const std::u16string path = wintest::U(root);
  freshness::ScanContext context;  // no search service, nothing excluded, no cache
  auto walk = [&] {
    int budget = -1, status = 0;
    daystamp::DayStamp date = 0;
    freshness::ScanDirTree(path, 100, budget, 2, date, status, false, context);
  };
  walk();  // brings every folder date in line once; the measured walks write nothing
  int64_t newest = 0;
  size_t entries = 0;
  auto plain = [&] {
    BareWalk(root, newest, entries, [](const wchar_t* p, WIN32_FIND_DATAW* fd) { return FindFirstFileW(p, fd); });
  };
  auto basic = [&] {
    BareWalk(root, newest, entries, [](const wchar_t* p, WIN32_FIND_DATAW* fd) {
      return FindFirstFileExW(p, FindExInfoBasic, fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    });
  };
  // Alternating runs, best of each, so a slow moment of the machine hits all alike.
  double bestPlain = 1e300, bestBasic = 1e300, bestWalk = 1e300;
  for (int r = 0; r < 5; ++r) {
    bestPlain = std::min(bestPlain, bench::NanosPerCall(1, 1, plain));
    bestBasic = std::min(bestBasic, bench::NanosPerCall(1, 1, basic));
    bestWalk = std::min(bestWalk, bench::NanosPerCall(1, 1, walk));
  }
  std::printf("Tree walk over %d folders and %d files, unlimited depth and budget, nothing to write,\n"
              "best of 5 (ratio to the bare FindFirstFileW/FindNextFileW walk):\n",
              folders, files);
  bench::Row("bare walk, FindFirstFileW (baseline)", bestPlain, bestPlain);
  bench::Row("bare walk, FindFirstFileExW basic + large fetch", bestBasic, bestPlain);
  bench::Row("ScanDirTree (lists with FindFirstFileExW basic+large)", bestWalk, bestPlain);
}

}  // namespace

int main(int argc, char** argv) {
  CellCosts(wintest::WinePath(argc > 1 ? argv[1] : KALIMO_DLL_PATH));
  TreeWalk();
  return 0;
}
