// The cost of one cell of each field through the built KALIMO.dll, asked the
// way the host asks: the plugin loaded with its settings file, the host's
// version handed over, the directory notification first, then every cell of
// 1,000 real files (and 200 real folders) on the thread that owns the host's
// main window with flag 1, and what the plugin put off asked again from
// another thread. Each figure is against one bare GetFileAttributesExW of the
// same paths, timed in turn with it (bench_util.h), and each request's result
// code is checked.
//
// Cells worked out are measured on their first pass over a folder, with its
// notification before: type texts are stored in the cache on that pass, so a
// folder of their own serves each round. Cells answered from the cache are
// measured on the passes after it.
#include <windows.h>

#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "KalimoProcs/time_source.h"
#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "freshness/drive_type.h"
#include "lock/lock_table.h"
#include "host.h"
#include "plugin/entry_points.h"
#include "plugin/host_interface.h"
#include "plugin_api.h"

namespace {

using namespace plugin;  // field numbers, result codes, flags

constexpr int kFiles = 1000, kFolders = 200;
// Each round times one slice of the items (100 files or 20 folders) between
// two baseline passes over the same slice: short rounds see the same load of
// the shared machine throughout. 70 rounds pass seven times over each set.
constexpr int kSlices = 10, kPasses = 7, kRounds = kSlices * kPasses;
constexpr double kCellAim = 1.3, kCacheAim = 0.3;
constexpr int kUnitBytes = 0, kUnitReadable = 4;

using Paths = std::vector<std::wstring>;
using Slice = std::span<const std::wstring>;

Slice SliceOf(const Paths& paths, int slice) {
  const size_t size = paths.size() / kSlices;
  return Slice(paths).subspan(size * size_t(slice), size);
}

// 1,000 files of the kinds a folder holds: several extensions, a few bytes
// each, every tenth read-only and every 25th hidden.
Paths MakeFiles(const std::wstring& dir, int count) {
  static const wchar_t* kExtensions[] = {L".txt", L".cpp", L".h",    L".dll", L".exe",
                                         L".png", L".md",  L".json", L".zip", L""};
  wintest::MakeDir(dir);
  Paths files;
  for (int i = 0; i < count; ++i) {
    std::wstring path = dir + L"\\item" + std::to_wstring(i) + kExtensions[i % 10];
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (i % 10 == 3) attributes |= FILE_ATTRIBUTE_READONLY;
    if (i % 25 == 7) attributes |= FILE_ATTRIBUTE_HIDDEN;
    win::FileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
    DWORD written = 0;
    const std::string bytes(size_t(i % 50), 'x');
    if (h && !bytes.empty()) WriteFile(h.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
    files.push_back(std::move(path));
  }
  return files;
}

// 200 folders of 5 files each.
Paths MakeFolders(const std::wstring& dir, int count) {
  wintest::MakeDir(dir);
  Paths folders;
  for (int i = 0; i < count; ++i) {
    std::wstring folder = dir + L"\\folder" + std::to_wstring(i);
    wintest::MakeDir(folder);
    for (int f = 0; f < 5; ++f) wintest::WriteFileBytes(folder + L"\\f" + std::to_wstring(f) + L".dat", "x");
    folders.push_back(std::move(folder));
  }
  return folders;
}

// One bare attribute query per path: the baseline.
void BarePass(Slice paths, bool& failed) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  for (const std::wstring& p : paths)
    if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) failed = true;
}

// What the lock probe must do at least: read the attributes, open the file
// for reading with no sharing, close it.
void BareOpenPass(Slice paths, bool& failed) {
  for (const std::wstring& p : paths) {
    if (GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES) failed = true;
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) failed = true;
    else CloseHandle(h);
  }
}

struct Request {
  int field = 0;
  int unit = 0;
  int flags = 0;
};

struct Bench {
  hostsim::PluginApi api;

  int Ask(const std::wstring& path, const Request& q) const {
    alignas(8) char buf[hostsim::kValueBufferBytes];
    // The plugin never writes to the path it is given.
    return api.getValueW(const_cast<wchar_t*>(path.c_str()), q.field, q.unit, buf, sizeof buf, q.flags);
  }
  void Notify(int state, const std::wstring& folder) const {
    std::wstring f = folder;
    api.sendStateInformationW(state, f.data());
  }
  void CellPass(Slice paths, const Request& q, bench::Codes& codes) const {
    for (const std::wstring& p : paths) codes.Add(Ask(p, q));
  }
};

// One row: `paths(r)` are the paths of round r; `setup(r)` runs untimed
// before it (the host's notification for a folder it reads). An aim below 0
// shows the figure without one.
void CellRow(const std::string& figure, const Bench& b, const std::function<Slice(int)>& paths,
             const Request& q, std::initializer_list<int> expected, double aim,
             const std::function<void(int)>& setup = nullptr, bool openBaseline = false) {
  bench::Codes codes;
  bool bareFailed = false;
  const std::function<void(int)> bare = [&](int r) {
    openBaseline ? BareOpenPass(paths(r), bareFailed) : BarePass(paths(r), bareFailed);
  };
  const bench::Interleaved t = bench::Interleave(
      kRounds, int(paths(0).size()), bare, [&](int r) { b.CellPass(paths(r), q, codes); }, setup);
  bench::Row row;
  row.figure = figure;
  row.measured = bench::Duration(t.measured);
  row.baseline = std::string(openBaseline ? "attributes + exclusive open " : "GetFileAttributesExW ") +
                 bench::Duration(t.baseline);
  row.ratio = t.ratio;
  row.aim = aim;
  row.noAim = aim < 0;
  if (!codes.OnlyFrom(expected)) row.problem = "result codes " + codes.Text();
  if (bareFailed) row.problem = "a bare query failed";
  bench::Print(row);
  std::printf("%s: result codes %s\n", figure.c_str(), codes.Text().c_str());
}

void OnThread(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

int ThroughTheDll(const std::wstring& dllSource) {
  wintest::TempDir scratch;
  const std::wstring root = scratch.path.wstring();
  const std::wstring pluginDir = root + L"\\plugin", dll = pluginDir + L"\\KALIMO.dll";
  wintest::MakeDir(pluginDir);
  CopyFileW(dllSource.c_str(), dll.c_str(), FALSE);

  const Paths files = MakeFiles(root + L"\\files", kFiles);
  const std::wstring filesDir = root + L"\\files";
  // Fields 3, 4 and 5 keep their texts in the cache: a folder per field and round.
  const int kTypeFields[] = {kFieldType, kFieldTypeSort, kFieldGroupName};
  std::vector<std::vector<Paths>> fresh(3);
  std::vector<std::vector<std::wstring>> freshDirs(3);
  for (int f = 0; f < 3; ++f)
    for (int r = 0; r < kPasses; ++r) {
      freshDirs[f].push_back(root + L"\\t" + std::to_wstring(f) + L"_" + std::to_wstring(r));
      fresh[f].push_back(MakeFiles(freshDirs[f].back(), kFiles));
    }
  const std::wstring foldersDir = root + L"\\folders";
  const Paths folders = MakeFolders(foldersDir, kFolders);

  // A first load writes the settings file; the measured one reads it, as
  // every later start of the host does.
  for (int load = 0; load < 2; ++load) {
    hostsim::LoadedPlugin p;
    std::string error;
    if (!hostsim::LoadPlugin(dll, p, error)) {
      std::printf("cannot load %ls: %s\n", dll.c_str(), error.c_str());
      return 1;
    }
    if (load == 0) {
      p.api.pluginUnloading();
      hostsim::UnloadPlugin(p);
      continue;
    }
    wintest::MainWindow host;  // this thread owns the host's main window
    hostsim::DefaultParams params{int(sizeof(hostsim::DefaultParams)), 10, 2, ""};
    p.api.setDefaultParams(&params);
    Bench b{p.api};
    // Round r takes slice r of the same items, or of the r-th folder of its own.
    auto same = [](const Paths& ps) { return [&ps](int r) { return SliceOf(ps, r % kSlices); }; };
    b.Notify(kStateReadNewDir, filesDir);

    const std::initializer_list<int> text = {kResultWideString}, maybeEmpty = {kResultWideString, kResultFieldEmpty};
    struct FileCell {
      const char* figure;
      Request q;
      std::initializer_list<int> expected;
    } fileCells[] = {
        {"\"Age\" (0), file", {kFieldAge, 0, kFlagDelayIfSlow}, text},
        {"\"Age (Update Dirs)\" (1), file", {kFieldAgeUpdateDirs, 0, kFlagDelayIfSlow}, text},
        {"\"Age Sort\" (2), file", {kFieldAgeSort, 0, kFlagDelayIfSlow}, text},
        {"\"Update Dirs Only\" (6), file", {kFieldUpdateDirsOnly, 0, kFlagDelayIfSlow}, {kResultFieldEmpty}},
        {"\"ESize\" (7), file, bytes", {kFieldESize, kUnitBytes, kFlagDelayIfSlow}, {kResultFloat}},
        {"\"ESize\" (7), file, readable text", {kFieldESize, kUnitReadable, kFlagDelayIfSlow}, {kResultFloat}},
        {"\"Locked\" (8), file, first request (put off)", {kFieldLocked, 0, kFlagDelayIfSlow}, {kResultDelayed}},
        {"\"ESizeDirect\" (9), file, bytes", {kFieldESizeDirect, kUnitBytes, kFlagDelayIfSlow}, {kResultFloat}},
    };
    for (const FileCell& c : fileCells) CellRow(c.figure, b, same(files), c.q, c.expected, kCellAim);

    const char* kTypeNames[] = {"\"Type\" (3)", "\"Type Sort\" (4)", "\"Group Name\" (5)"};
    const std::initializer_list<int> typeCodes[] = {maybeEmpty, text, maybeEmpty};
    for (int f = 0; f < 3; ++f) {
      const Request q{kTypeFields[f], 0, kFlagDelayIfSlow};
      auto roundPaths = [&, f](int r) { return SliceOf(fresh[f][r / kSlices], r % kSlices); };
      auto notify = [&, f](int r) {
        if (r % kSlices == 0) b.Notify(kStateReadNewDir, freshDirs[f][r / kSlices]);
      };
      CellRow(std::string(kTypeNames[f]) + ", file, worked out", b, roundPaths, q, typeCodes[f], kCellAim, notify);
      CellRow(std::string(kTypeNames[f]) + ", file, from the cache", b, roundPaths, q, typeCodes[f], kCacheAim,
              notify);
    }

    // The lock probe runs when the host asks again from its background thread.
    OnThread([&] {
      const Request q{kFieldLocked, 0, 0};
      CellRow("\"Locked\" (8), file, asked again (the probe)", b, same(files), q, {kResultChoice}, -1);
      CellRow("\"Locked\" (8), file, asked again (the probe)", b, same(files), q, {kResultChoice}, kCellAim,
              nullptr, true);
    });

    // Folders: the first request puts the walk off ("calculating"), the
    // background thread walks each folder once, and redraws come from the cache.
    b.Notify(kStateReadNewDir, foldersDir);
    const Request firstAsk{kFieldAgeUpdateDirs, 0, kFlagDelayIfSlow};
    CellRow("\"Age (Update Dirs)\" (1), folder, first request (put off)", b, same(folders), firstAsk,
            {kResultDelayed}, kCellAim);
    bench::Codes walked;
    OnThread([&] { b.CellPass(Slice(folders), {kFieldAgeUpdateDirs, 0, 0}, walked); });
    std::printf("background walks of %d folders: result codes %s\n", kFolders, walked.Text().c_str());
    // Every pass begins with the notification, as when the host reads the
    // folder again; a pause of over half a second after an on-demand answer
    // would otherwise make the next request an on-demand one.
    auto renotify = [&](int) { b.Notify(kStateReadNewDir, foldersDir); };
    CellRow("\"Age (Update Dirs)\" (1), folder, from the cache", b, same(folders), firstAsk, {kResultOnDemand},
            kCacheAim, renotify);
    CellRow("\"Update Dirs Only\" (6), folder, from the cache", b, same(folders),
            {kFieldUpdateDirsOnly, 0, kFlagDelayIfSlow}, {kResultOnDemand}, kCacheAim, renotify);
    OnThread([&] {
      CellRow("\"Age (Update Dirs)\" (1), folder, from the cache, background", b, same(folders),
              {kFieldAgeUpdateDirs, 0, 0}, {kResultOnDemand}, kCacheAim, renotify);
    });

    p.api.pluginUnloading();
    hostsim::UnloadPlugin(p);
  }
  return 0;
}

// "Locked" of a file on a network drive, kept in the lock column's table.
// The drive type can only be made a network one through the plugin's test
// seam, so this runs the plugin linked into the benchmark; the clock stands
// still so that no kept answer expires during the run. The table has 4,096
// slots, one path each: the files are named so that each has a slot of its
// own (of 1,000 files named at random, about a fifth share a slot and are
// probed again on every redraw, which the log tells).
void KeptLockAnswers() {
  wintest::TempDir pluginDir, dir;
  wintest::WriteFileBytes(pluginDir / L"Kalimo.ini", "[Locked Field]\r\nAllowDriveNetwork=1\r\n");
  const std::wstring folder = dir.path.wstring() + L"\\files";
  wintest::MakeDir(folder);
  std::vector<bool> taken(4096);
  Paths files;
  for (int i = 0; int(files.size()) < kFiles; ++i) {
    std::wstring path = folder + L"\\net" + std::to_wstring(i) + L".dat";
    const size_t slot = lockcol::LockPathHash(wintest::U(path)) & 0xFFF;
    if (taken[slot]) continue;
    taken[slot] = true;
    wintest::WriteFileBytes(path, "x");
    files.push_back(std::move(path));
  }
  std::vector<int> perSlot(4096);
  for (int i = 0; i < kFiles; ++i) ++perSlot[lockcol::LockPathHash(wintest::U(folder + L"\\item" + std::to_wstring(i))) & 0xFFF];
  int sharing = 0;
  for (int n : perSlot) sharing += n > 1 ? n : 0;
  std::printf("of %d files named item0..item%d, %d share a slot of the lock table\n", kFiles, kFiles - 1, sharing);

  timesource::ManualClock::Use();
  plugin::StartUp(pluginDir.Dir());
  freshness::SetDriveTypeForTesting([](text::TextView) { return freshness::kDriveRemote; });
  std::vector<text::Text> paths;
  for (const std::wstring& f : files) paths.push_back(wintest::U(f));
  bench::Codes codes;
  auto ask = [&](int r) {
    alignas(8) char buf[hostsim::kValueBufferBytes];
    const size_t size = paths.size() / kSlices, from = size * size_t(r % kSlices);
    for (size_t i = from; i < from + size; ++i)
      codes.Add(plugin::GetValueW(paths[i].c_str(), kFieldLocked, 0, buf, sizeof buf, 0));
  };
  OnThread([&] {
    for (int r = 0; r < kSlices; ++r) ask(r);  // each file probed once; its answer is kept
    bench::Codes first = codes;
    codes = {};
    bool bareFailed = false;
    const bench::Interleaved t = bench::Interleave(
        kRounds, kFiles / kSlices, [&](int r) { BarePass(SliceOf(files, r % kSlices), bareFailed); }, ask);
    bench::Row row;
    row.figure = "\"Locked\" (8), network file, kept in the lock table";
    row.measured = bench::Duration(t.measured);
    row.baseline = "GetFileAttributesExW " + bench::Duration(t.baseline);
    row.ratio = t.ratio;
    row.aim = kCacheAim;
    if (!codes.OnlyFrom({kResultChoice}) || !first.OnlyFrom({kResultChoice})) row.problem = "result codes " + codes.Text();
    if (bareFailed) row.problem = "a bare query failed";
    bench::Print(row);
  });
  freshness::SetDriveTypeForTesting(nullptr);
  plugin::PluginUnloading();
  plugin::ShutDown();
  timesource::SetForTesting(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  LoadLibraryW(L"user32.dll");
  std::printf("cells of %d files and %d folders, %d rounds of a tenth of them, medians of the rounds' ratios\n",
              kFiles, kFolders, kRounds);
  if (int rc = ThroughTheDll(wintest::WinePath(argc > 1 ? argv[1] : KALIMO_DLL_PATH))) return rc;
  KeptLockAnswers();
  return 0;
}
