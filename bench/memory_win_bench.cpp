// Memory of the host process with KALIMO.dll: over 20 cycles of load and
// unload, and of load, use (threads asking) and unload, as when the user
// changes the plugin configuration again and again; after LoadLibrary
// (default settings file there); and after the directory result cache is full
// (every one of its 65,535 slots holding a folder's freshness, type,
// type-sort and group texts). The cycles run first: after a large block was
// freed, the heap would serve a leak from that space and no figure would grow.
//
// Two figures: heap in use, the busy blocks of every heap of the process
// (HeapWalk), which shows a block left behind at once; and committed private
// memory summed over the address space with VirtualQuery (Wine leaves the
// process memory counters at 0), which grows only when the heaps do. USER32
// is loaded before the first reading, as it is in every host.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "freshness/dir_cache.h"
#include "host.h"
#include "plugin/host_interface.h"
#include "plugin_api.h"

namespace {

using namespace plugin;  // field numbers, result codes, flags

constexpr int kSlots = 65535, kCycles = 20, kFiles = 1000, kFolders = 200;
constexpr size_t kNoGrowth = 64 * 1024;

double Committed() { return double(wintest::CommittedPrivateBytes()); }

double HeapInUse() {
  std::vector<HANDLE> heaps(64);
  DWORD n = GetProcessHeaps(DWORD(heaps.size()), heaps.data());
  if (n > heaps.size()) {
    heaps.resize(n);
    n = GetProcessHeaps(n, heaps.data());
  }
  double busy = 0;
  for (DWORD i = 0; i < n && i < heaps.size(); ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += double(e.cbData);
    HeapUnlock(heaps[i]);
  }
  return busy;
}

struct Reading {
  double heap = 0, committed = 0;
};
Reading Read() { return {HeapInUse(), Committed()}; }

std::string Signed(double bytes) { return (bytes >= 0 ? "+" : "-") + bench::Bytes(bytes >= 0 ? bytes : -bytes); }

void OnThread(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

struct Host {
  hostsim::PluginApi api;
  bench::Codes codes;
  void Ask(const std::wstring& path, int field, int flags) {
    alignas(8) char buf[hostsim::kValueBufferBytes];
    std::wstring p = path;
    codes.Add(api.getValueW(p.data(), field, 0, buf, sizeof buf, flags));
  }
  void Notify(const std::wstring& folder) {
    std::wstring f = folder;
    api.sendStateInformationW(kStateReadNewDir, f.data());
  }
};

// One folder per slot of the cache: 256 parents, and in them names chosen
// so that no two folders share a slot (names taken at random fill only
// about 63% of a direct-mapped table).
std::vector<std::wstring> FolderPerSlot(const std::wstring& root) {
  std::vector<std::wstring> parents;
  for (int i = 0; i < 256; ++i) {
    parents.push_back(root + L"\\p" + std::to_wstring(i));
    wintest::MakeDir(parents.back());
  }
  std::vector<bool> taken(kSlots);
  std::vector<std::wstring> folders;
  for (int child = 0; int(folders.size()) < kSlots; ++child)
    for (const std::wstring& parent : parents) {
      std::wstring folder = parent + L"\\c" + std::to_wstring(child);
      const uint32_t slot = freshness::CacheBucketOf(wintest::U(folder), kSlots);
      if (taken[slot]) continue;
      taken[slot] = true;
      folders.push_back(std::move(folder));
    }
  for (const std::wstring& f : folders) wintest::MakeDir(f);
  return folders;
}

// What a host does with a folder of files and subfolders: every cell of the
// files on its main window thread, the put-off lock probes and folder walks
// on its background thread.
void UseOnce(Host& h, const std::wstring& dir, const std::vector<std::wstring>& files,
             const std::vector<std::wstring>& folders) {
  h.Notify(dir);
  for (const std::wstring& f : files)
    for (int field = 0; field < kFieldCount; ++field) h.Ask(f, field, kFlagDelayIfSlow);
  for (const std::wstring& f : folders) h.Ask(f, kFieldAgeUpdateDirs, kFlagDelayIfSlow);
  OnThread([&] {
    for (const std::wstring& f : files) h.Ask(f, kFieldLocked, 0);
    for (const std::wstring& f : folders) h.Ask(f, kFieldAgeUpdateDirs, 0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  LoadLibraryW(L"user32.dll");
  wintest::TempDir scratch;
  const std::wstring root = scratch.path.wstring();
  const std::wstring pluginDir = root + L"\\plugin", dll = pluginDir + L"\\KALIMO.dll";
  wintest::MakeDir(pluginDir);
  CopyFileW(wintest::WinePath(argc > 1 ? argv[1] : KALIMO_DLL_PATH).c_str(), dll.c_str(), FALSE);

  const std::wstring dir = root + L"\\work";
  wintest::MakeDir(dir);
  std::vector<std::wstring> files, folders;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(dir + L"\\item" + std::to_wstring(i) + (i % 2 ? L".txt" : L".dat"));
    wintest::WriteFileBytes(files.back(), "x");
  }
  for (int i = 0; i < kFolders; ++i) {
    folders.push_back(dir + L"\\folder" + std::to_wstring(i));
    wintest::MakeDir(folders.back());
    wintest::WriteFileBytes(folders.back() + L"\\f.dat", "x");
  }
  // The first load writes the settings file; the measured ones read it.
  bool failed = false;
  auto load = [&](hostsim::LoadedPlugin& p) {
    std::string error;
    if (!hostsim::LoadPlugin(dll, p, error)) {
      std::printf("cannot load %ls: %s\n", dll.c_str(), error.c_str());
      failed = true;
      return false;
    }
    hostsim::DefaultParams params{int(sizeof(hostsim::DefaultParams)), 10, 2, ""};
    p.api.setDefaultParams(&params);
    return true;
  };
  {
    hostsim::LoadedPlugin first;
    if (!load(first)) return 1;
    first.api.pluginUnloading();
    hostsim::UnloadPlugin(first);
  }

  wintest::MainWindow window;  // this thread owns the host's main window
  const Reading before = Read();

  // Load and unload alone, then with use; a reading after the first cycle
  // of each and after the last.
  Reading bareFirst, bareLast, usedFirst, usedMiddle, usedLast;
  bench::Codes cycleCodes;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    hostsim::LoadedPlugin c;
    if (!load(c)) return 1;
    c.api.pluginUnloading();
    hostsim::UnloadPlugin(c);
    const Reading r = Read();
    std::printf("load/unload cycle %d: heap in use %.1f KiB, committed private %.1f KiB\n", cycle, r.heap / 1024,
                r.committed / 1024);
    if (cycle == 1) bareFirst = r;
    if (cycle == kCycles) bareLast = r;
  }
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    hostsim::LoadedPlugin c;
    if (!load(c)) return 1;
    Host ch{c.api, {}};
    UseOnce(ch, dir, files, folders);
    for (const auto& [rc, n] : ch.codes.seen) cycleCodes.seen[rc] += n;
    c.api.pluginUnloading();
    hostsim::UnloadPlugin(c);
    const Reading r = Read();
    std::printf("load/use/unload cycle %d: heap in use %.1f KiB, committed private %.1f KiB\n", cycle, r.heap / 1024,
                r.committed / 1024);
    if (cycle == 1) usedFirst = r;
    if (cycle == kCycles / 2) usedMiddle = r;
    if (cycle == kCycles) usedLast = r;
  }
  std::printf("load/use/unload cycles: result codes %s\n", cycleCodes.Text().c_str());

  // The same threads without the plugin: what the process itself leaves
  // behind per cycle, for the log.
  const Reading controlFirst = Read();
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    BYTE keys[256];
    GetKeyboardState(keys);
    OnThread([&] {
      WIN32_FILE_ATTRIBUTE_DATA data;
      for (const std::wstring& f : files) GetFileAttributesExW(f.c_str(), GetFileExInfoStandard, &data);
      for (const std::wstring& f : folders) GetFileAttributesExW(f.c_str(), GetFileExInfoStandard, &data);
    });
  }
  const Reading controlLast = Read();
  std::printf("the same %d cycles of threads without the plugin: heap in use %+.1f KiB, committed private %+.1f KiB\n",
              kCycles, (controlLast.heap - controlFirst.heap) / 1024, (controlLast.committed - controlFirst.committed) / 1024);

  const std::wstring fillRoot = root + L"\\fill";
  wintest::MakeDir(fillRoot);
  const std::vector<std::wstring> fill = FolderPerSlot(fillRoot);
  const Reading beforeLoad = Read();
  hostsim::LoadedPlugin p;
  if (!load(p)) return 1;
  const Reading loaded = Read();
  Host h{p.api, {}};
  h.Notify(fillRoot);
  OnThread([&] {
    for (const std::wstring& f : fill) h.Ask(f, kFieldAgeUpdateDirs, 0);  // walked, freshness text stored
  });
  for (int field : {kFieldType, kFieldTypeSort, kFieldGroupName})
    for (const std::wstring& f : fill) h.Ask(f, field, kFlagDelayIfSlow);
  const Reading full = Read();
  const bool fillCodesOk = h.codes.OnlyFrom({kResultOnDemand, kResultWideString, kResultFieldEmpty});
  std::printf("cache fill: result codes %s\n", h.codes.Text().c_str());
  p.api.pluginUnloading();
  hostsim::UnloadPlugin(p);

  for (const auto& [name, r] : {std::pair<const char*, Reading>{"before any load", before},
                                {"after load/unload cycle 1", bareFirst},
                                {"after load/unload cycle 20", bareLast},
                                {"after load/use/unload cycle 1", usedFirst},
                                {"after load/use/unload cycle 20", usedLast},
                                {"before the last load", beforeLoad},
                                {"loaded", loaded},
                                {"cache full", full}})
    std::printf("%-32s heap in use %s, committed private %s\n", name, bench::Bytes(r.heap).c_str(),
                bench::Bytes(r.committed).c_str());

  bench::Row row;
  auto growth = [&](const char* figure, double first, double last, const char* what) {
    row = {};
    row.figure = figure;
    row.measured = Signed(last - first);
    row.baseline = std::string(what) + " after the first cycle " + bench::Bytes(first);
    row.ratio = first > 0 ? last / first : -1;
    row.aimText = "no growth (< 64 KiB)";
    row.met = last < first + kNoGrowth;
    if (failed) row.problem = "a load failed";
  };
  growth("heap in use, growth over 20 load/unload cycles", bareFirst.heap, bareLast.heap, "heap in use");
  bench::Print(row);
  growth("heap in use, growth over 20 load/use/unload cycles with threads asking", usedFirst.heap, usedLast.heap,
         "heap in use");
  if (!cycleCodes.OnlyFrom({kResultWideString, kResultFieldEmpty, kResultFloat, kResultDelayed, kResultChoice,
                            kResultOnDemand}))
    row.problem = "result codes " + cycleCodes.Text();
  bench::Print(row);
  // Committed memory grows in steps of whole heap segments, the first of
  // them when a heap is first used this much: the last half of the cycles
  // shows a steady growth without that step.
  growth("private memory, growth over the last 10 of 20 load/use/unload cycles", usedMiddle.committed,
         usedLast.committed, "committed");
  row.baseline = "committed after cycle 10 " + bench::Bytes(usedMiddle.committed);
  bench::Print(row);

  row = {};
  row.figure = "private memory, plugin loaded";
  row.measured = Signed(loaded.committed - beforeLoad.committed) + " (heap in use " +
                 Signed(loaded.heap - beforeLoad.heap) + ")";
  row.baseline = "process before LoadLibrary " + bench::Bytes(beforeLoad.committed);
  row.ratio = loaded.committed / beforeLoad.committed;
  row.aimText = "none set";
  row.noAim = true;
  bench::Print(row);

  row.figure = "private memory, cache full (65,535 slots)";
  row.measured = Signed(full.committed - loaded.committed) + " (heap in use " + Signed(full.heap - loaded.heap) + ")";
  row.baseline = "plugin loaded " + bench::Bytes(loaded.committed);
  row.ratio = full.committed / loaded.committed;
  if (!fillCodesOk) row.problem = "result codes " + h.codes.Text();
  bench::Print(row);
  return 0;
}
