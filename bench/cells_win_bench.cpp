// The cost of every cell through the built KALIMO.dll, asked the way the host
// asks: the plugin loaded with its settings file and told the host's version,
// and each column shown alone in a panel of its own (1,000 real files and 200
// real folders of five files each, never asked before):
//   1. the directory notification;
//   2. every cell of the folders, then of the files, with flag 1 on the
//      thread that owns the host's main window (the first ask);
//   3. what the plugin put off, asked again without flag 1 from another
//      thread (the background thread's re-ask);
//   4. every cell again on the window thread (the redraw: the repeat), and
//      the re-asks of what that put off.
// Each call is timed beside one bare GetFileAttributesExW of the same path,
// in turn which goes first; a re-ask that lists a folder beside a bare
// listing of it (FindFirstFileExW with the same flags as the walk), a lock
// probe beside a bare exclusive open. A row is the median of rounds of 20
// such pairs, over three panels per column; result codes are checked.
//
// Then the same passes run through the plugin linked into this benchmark
// with its step marks timed (step_breakdown.h): where each cell's time goes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KalimoProcs/time_source.h"
#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "freshness/drive_type.h"
#include "host.h"
#include "lock/lock_table.h"
#include "plugin/entry_points.h"
#include "plugin/host_interface.h"
#include "plugin_api.h"
#include "step_breakdown.h"

namespace {

using namespace plugin;  // field numbers, result codes, flags

constexpr int kFiles = 1000, kFolders = 200, kFilesPerFolder = 5;
constexpr int kPanelsPerView = 3;
constexpr size_t kPairsPerRound = 20;
constexpr double kCellAim = 1.2, kCacheAim = 0.3, kListingAim = 1.15;
constexpr int kUnitBytes = 0, kUnitReadable = 4;

using Paths = std::vector<std::wstring>;

struct Panel {
  std::wstring dir;
  Paths folders, files;
};

// Files of the kinds a folder holds: several extensions, a few bytes each,
// every tenth read-only and every 25th hidden.
Paths MakeFiles(const std::wstring& dir, int count) {
  static const wchar_t* kExtensions[] = {L".txt", L".cpp", L".h",    L".dll", L".exe",
                                         L".png", L".md",  L".json", L".zip", L""};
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

Panel MakePanel(const std::wstring& dir, int files, int folders) {
  Panel p{dir, {}, {}};
  wintest::MakeDir(dir);
  for (int i = 0; i < folders; ++i) {
    std::wstring folder = dir + L"\\folder" + std::to_wstring(i);
    wintest::MakeDir(folder);
    for (int f = 0; f < kFilesPerFolder; ++f)
      wintest::WriteFileBytes(folder + L"\\f" + std::to_wstring(f) + L".dat", "x");
    p.folders.push_back(std::move(folder));
  }
  p.files = MakeFiles(dir, files);
  return p;
}

// What each call is timed beside.
enum class Base {
  kAttributes,     // GetFileAttributesExW
  kListing,        // the folder's listing, as the walk reads it
  kExclusiveOpen,  // attributes, then an open for reading with no sharing
};

bool BareCall(Base base, const std::wstring& path) {
  switch (base) {
    case Base::kAttributes: {
      WIN32_FILE_ATTRIBUTE_DATA data;
      return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
    }
    case Base::kListing: {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
      if (h == INVALID_HANDLE_VALUE) return false;
      while (FindNextFileW(h, &fd)) {
      }
      FindClose(h);
      return true;
    }
    case Base::kExclusiveOpen: {
      if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
      HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return false;
      CloseHandle(h);
      return true;
    }
  }
  return false;
}

const char* BaseName(Base base) {
  switch (base) {
    case Base::kAttributes: return "GetFileAttributesExW";
    case Base::kListing: return "bare listing";
    case Base::kExclusiveOpen: return "attributes + exclusive open";
  }
  return "";
}

struct RowSpec {
  std::string figure;
  Base base = Base::kAttributes;
  double aim = kCellAim;  // < 0: shown without an aim
  std::vector<int> expected;
};

struct RowData {
  RowSpec spec;
  bench::Pairs pairs;
  bench::Codes codes;
  bool bareFailed = false;
};

// Times calls: through the DLL beside their baselines (rows), or through the
// linked plugin step by step (the breakdown).
struct Recorder {
  bool stepMode = false;
  std::vector<std::unique_ptr<RowData>> rows;
  std::vector<std::pair<std::string, bench::StepTotals>> steps;

  RowData& Row(const RowSpec& spec) {
    for (auto& r : rows)
      if (r->spec.figure == spec.figure) return *r;
    rows.push_back(std::make_unique<RowData>());
    rows.back()->spec = spec;
    return *rows.back();
  }
  bench::StepTotals& Steps(const std::string& figure) {
    for (auto& s : steps)
      if (s.first == figure) return s.second;
    steps.emplace_back(figure, bench::StepTotals{});
    return steps.back().second;
  }

  int Call(const RowSpec& spec, const std::wstring& path, const std::function<int()>& call) {
    int rc = 0;
    if (stepMode) {
      bench::StepTotals& t = Steps(spec.figure);
      const uint64_t t0 = bench::FineClock::Now();
      BareCall(spec.base, path);
      t.bareNs.push_back(bench::Fine().Ns(bench::FineClock::Now() - t0));
      bench::TimeSteps(t, [&] { rc = call(); });
      return rc;
    }
    RowData& r = Row(spec);
    bool bareOk = true;
    bench::TimePair(
        r.pairs.measured.size(), [&] { bareOk = BareCall(spec.base, path); }, [&] { rc = call(); }, r.pairs);
    if (!bareOk) r.bareFailed = true;
    r.codes.Add(rc);
    return rc;
  }
};

// How the benchmark reaches a plugin: the DLL's exports or the linked library.
struct Plugin {
  std::function<int(const std::wstring&, int field, int unit, int flags)> ask;
  std::function<void(int state, const std::wstring& dir)> notify;
};

// A column shown alone.
struct View {
  const char* name;
  int field;
  int unit;
};
const View kViews[] = {
    {"\"Age\" (0)", kFieldAge, 0},
    {"\"Age (Update Dirs)\" (1)", kFieldAgeUpdateDirs, 0},
    {"\"Age Sort\" (2)", kFieldAgeSort, 0},
    {"\"Type\" (3)", kFieldType, 0},
    {"\"Type Sort\" (4)", kFieldTypeSort, 0},
    {"\"Group Name\" (5)", kFieldGroupName, 0},
    {"\"Update Dirs Only\" (6)", kFieldUpdateDirsOnly, 0},
    {"\"ESize\" (7), bytes", kFieldESize, kUnitBytes},
    {"\"ESize\" (7), readable text", kFieldESize, kUnitReadable},
    {"\"Locked\" (8)", kFieldLocked, 0},
    {"\"ESizeDirect\" (9), bytes", kFieldESizeDirect, kUnitBytes},
};

bool Walks(int field) { return field == kFieldAgeUpdateDirs || field == kFieldUpdateDirsOnly; }
bool TypeField(int field) { return field == kFieldType || field == kFieldTypeSort || field == kFieldGroupName; }
// Whether the redraw of an item finds the cell in the cache.
bool Cached(int field, bool folder) { return TypeField(field) || (folder && Walks(field)); }

// The result codes a window-thread ask with flag 1 may give.
std::vector<int> FirstAskCodes(int field, bool folder, bool repeat) {
  switch (field) {
    case kFieldAge:  // the first-display delay may take one request
    case kFieldAgeSort:
      return {kResultWideString, kResultDelayed};
    // A folder's redraw finds its walk in the cache, unless another folder of
    // the panel took its slot: then it is put off again.
    case kFieldAgeUpdateDirs:
      if (!folder) return {kResultWideString, kResultDelayed};
      return repeat ? std::vector<int>{kResultOnDemand, kResultDelayed} : std::vector<int>{kResultDelayed};
    case kFieldUpdateDirsOnly:
      if (!folder) return {kResultFieldEmpty};
      return repeat ? std::vector<int>{kResultOnDemand, kResultDelayed} : std::vector<int>{kResultDelayed};
    case kFieldType:
    case kFieldGroupName:
      return {kResultWideString, kResultFieldEmpty};
    case kFieldTypeSort:
      return {kResultWideString};
    case kFieldESize:
    case kFieldESizeDirect:
      return folder ? std::vector<int>{kResultFieldEmpty, kResultDelayed} : std::vector<int>{kResultFloat};
    case kFieldLocked:
      return folder ? std::vector<int>{kResultFieldEmpty} : std::vector<int>{kResultDelayed};
  }
  return {};
}

void OnThread(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

// One panel of one column, in the host's order. `serviceNote` names the
// search-service settings the folder walks run under.
void PanelPass(Recorder& rec, const Plugin& plugin, const View& v, const Panel& panel, const std::string& serviceNote) {
  const std::string name = v.name;
  plugin.notify(kStateReadNewDir, panel.dir);
  auto ask = [&](const std::wstring& p, int flags) { return [&, flags] { return plugin.ask(p, v.field, v.unit, flags); }; };

  // The window thread's asks; what comes back put off is asked again.
  auto windowPass = [&](bool repeat, Paths& putOffFolders, Paths& putOffFiles) {
    for (bool folder : {true, false}) {
      const Paths& items = folder ? panel.folders : panel.files;
      RowSpec spec;
      const bool cached = repeat && Cached(v.field, folder);
      spec.figure = name + (folder ? ", folder, " : ", file, ") +
                    (repeat ? (cached ? "repeat (from the cache)" : "repeat") : "first ask");
      spec.aim = cached ? kCacheAim : kCellAim;
      spec.expected = FirstAskCodes(v.field, folder, repeat);
      for (const std::wstring& p : items)
        if (rec.Call(spec, p, ask(p, kFlagDelayIfSlow)) == kResultDelayed) (folder ? putOffFolders : putOffFiles).push_back(p);
    }
  };
  // The background thread's re-asks. Those that are the rule are measured:
  // folder walks, lock probes, folder sizes; the odd request the
  // first-display delay took is only answered.
  auto reAsks = [&](bool afterRedraw, const Paths& folders, const Paths& files) {
    OnThread([&] {
      for (bool folder : {true, false}) {
        RowSpec spec;
        spec.figure = name + (folder ? ", folder, " : ", file, ") + "background re-ask";
        if (folder && Walks(v.field)) {
          spec.figure += " that lists one level (" + serviceNote + ")";
          spec.base = Base::kListing;
          spec.aim = kListingAim;
          spec.expected = {kResultOnDemand};
        } else if (!folder && v.field == kFieldLocked) {
          spec.figure += afterRedraw ? " after the redraw (the probe)" : " (the probe)";
          spec.base = afterRedraw ? Base::kAttributes : Base::kExclusiveOpen;
          spec.aim = afterRedraw ? -1 : kCellAim;
          spec.expected = {kResultChoice};
        } else if (folder && (v.field == kFieldESize || v.field == kFieldESizeDirect)) {
          spec.expected = {kResultFieldEmpty, kResultFloat};
        } else {
          spec.figure.clear();
        }
        for (const std::wstring& p : folder ? folders : files) {
          if (spec.figure.empty())
            plugin.ask(p, v.field, v.unit, 0);
          else
            rec.Call(spec, p, ask(p, 0));
        }
      }
    });
  };

  Paths folders, files;
  windowPass(false, folders, files);
  reAsks(false, folders, files);
  folders.clear();
  files.clear();
  windowPass(true, folders, files);
  reAsks(true, folders, files);
}

// The host sorting by "Age (Update Dirs)": every folder asked without flag 1
// on its window thread, right after the notification.
void SortPass(Recorder& rec, const Plugin& plugin, const Panel& panel) {
  plugin.notify(kStateReadNewDir, panel.dir);
  RowSpec spec{"\"Age (Update Dirs)\" (1), folder, host sorting on its main thread", Base::kAttributes, kCellAim,
               {kResultWideString}};
  for (const std::wstring& p : panel.folders)
    rec.Call(spec, p, [&] { return plugin.ask(p, kFieldAgeUpdateDirs, 0, 0); });
}

void PrintRows(const Recorder& rec) {
  for (const auto& r : rec.rows) {
    const bench::Interleaved t = bench::RoundsOf(r->pairs, kPairsPerRound);
    bench::Row row;
    row.figure = r->spec.figure;
    row.measured = bench::Duration(t.measured);
    row.baseline = std::string(BaseName(r->spec.base)) + " " + bench::Duration(t.baseline);
    row.ratio = t.ratio;
    row.aim = r->spec.aim;
    row.noAim = r->spec.aim < 0;
    for (const auto& [rc, n] : r->codes.seen)
      if (std::find(r->spec.expected.begin(), r->spec.expected.end(), rc) == r->spec.expected.end())
        row.problem = "result codes " + r->codes.Text();
    if (r->bareFailed) row.problem = "a bare call failed";
    bench::Print(row);
    std::printf("%s: %zu calls, result codes %s\n", r->spec.figure.c_str(), r->pairs.measured.size(),
                r->codes.Text().c_str());
  }
}

Plugin ThroughDll(const hostsim::PluginApi& api) {
  return {[&api](const std::wstring& path, int field, int unit, int flags) {
            alignas(8) char buf[hostsim::kValueBufferBytes];
            // The plugin never writes to the path it is given.
            return api.getValueW(const_cast<wchar_t*>(path.c_str()), field, unit, buf, sizeof buf, flags);
          },
          [&api](int state, const std::wstring& dir) {
            std::wstring d = dir;
            api.sendStateInformationW(state, d.data());
          }};
}

Plugin Linked() {
  return {[](const std::wstring& path, int field, int unit, int flags) {
            alignas(8) char buf[hostsim::kValueBufferBytes];
            const std::u16string p = wintest::U(path);
            return plugin::GetValueW(p.c_str(), field, unit, buf, sizeof buf, flags);
          },
          [](int state, const std::wstring& dir) { plugin::SendStateInformationW(state, wintest::U(dir).c_str()); }};
}

// The panels of a run: kPanelsPerView per column, a sorting panel and the
// panels of the walks without the search service.
struct Panels {
  std::vector<std::vector<Panel>> views;  // [view][panel]
  Panel sorting;
  std::vector<Panel> noService;
};

Panels MakePanels(const std::wstring& root) {
  Panels p;
  for (size_t v = 0; v < std::size(kViews); ++v) {
    p.views.emplace_back();
    for (int i = 0; i < kPanelsPerView; ++i)
      p.views.back().push_back(MakePanel(root + L"\\v" + std::to_wstring(v) + L"_" + std::to_wstring(i), kFiles, kFolders));
  }
  p.sorting = MakePanel(root + L"\\sorting", 0, kFolders);
  for (int i = 0; i < kPanelsPerView; ++i)
    p.noService.push_back(MakePanel(root + L"\\noservice" + std::to_wstring(i), 0, kFolders));
  return p;
}

const View& AgeUpdateDirs() { return kViews[1]; }

// KALIMO_BENCH_VIEWS=Type,ESize runs only the columns whose names hold one of
// the words: for looking into one row without the whole run.
bool ViewWanted(const View& v) {
  const char* only = std::getenv("KALIMO_BENCH_VIEWS");
  if (!only || !*only) return true;
  std::string words = only;
  for (size_t start = 0; start <= words.size();) {
    size_t end = words.find(',', start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    if (!word.empty() && std::string(v.name).find(word) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}
const std::string kWithService = "UseEverything=1, no service running", kWithoutService = "UseEverything=0";

bool Load(const std::wstring& dll, hostsim::LoadedPlugin& p) {
  std::string error;
  if (!hostsim::LoadPlugin(dll, p, error)) {
    std::printf("cannot load %ls: %s\n", dll.c_str(), error.c_str());
    return false;
  }
  hostsim::DefaultParams params{int(sizeof(hostsim::DefaultParams)), 10, 2, ""};
  p.api.setDefaultParams(&params);
  return true;
}

int Run(const std::wstring& dllSource) {
  wintest::TempDir scratch;
  const std::wstring root = scratch.path.wstring();
  // Two installations: the settings file the first load writes, and one
  // that switches the search service's folder dates off.
  const std::wstring withDir = root + L"\\plugin", withoutDir = root + L"\\plugin-noservice";
  const std::wstring withDll = withDir + L"\\KALIMO.dll", withoutDll = withoutDir + L"\\KALIMO.dll";
  wintest::MakeDir(withDir);
  wintest::MakeDir(withoutDir);
  CopyFileW(dllSource.c_str(), withDll.c_str(), FALSE);
  CopyFileW(dllSource.c_str(), withoutDll.c_str(), FALSE);
  wintest::WriteFileBytes(withoutDir + L"\\Kalimo.ini", "[Everything]\r\nUseEverything=0\r\n");
  {
    hostsim::LoadedPlugin first;  // writes the settings file; the measured loads read it
    if (!Load(withDll, first)) return 1;
    first.api.pluginUnloading();
    hostsim::UnloadPlugin(first);
  }
  // KALIMO_BENCH_INI="Key=value;Key=value" sets keys of the settings file the
  // first load wrote: for comparing one setting's cost.
  if (const char* keys = std::getenv("KALIMO_BENCH_INI")) {
    std::string ini = wintest::ReadFileBytes(withDir + L"\\Kalimo.ini");
    std::string all = keys;
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find(';', start);
      if (end == std::string::npos) end = all.size();
      const std::string pair = all.substr(start, end - start);
      const size_t eq = pair.find('=');
      const size_t at = eq == std::string::npos ? std::string::npos : ini.find("\n" + pair.substr(0, eq + 1));
      if (at != std::string::npos) ini.replace(at + 1, ini.find('\r', at + 1) - at - 1, pair);
      start = end + 1;
    }
    wintest::WriteFileBytes(withDir + L"\\Kalimo.ini", ini);
  }
  const Panels panels = MakePanels(root);
  wintest::MainWindow host;  // this thread owns the host's main window

  Recorder rec;
  {
    hostsim::LoadedPlugin p;
    if (!Load(withDll, p)) return 1;
    const Plugin plugin = ThroughDll(p.api);
    // Panel by panel across the columns, so that a slow spell of the shared
    // machine falls on all of them.
    for (int i = 0; i < kPanelsPerView; ++i)
      for (size_t v = 0; v < std::size(kViews); ++v)
        if (ViewWanted(kViews[v])) PanelPass(rec, plugin, kViews[v], panels.views[v][size_t(i)], kWithService);
    for (int i = 0; i < kPanelsPerView; ++i) SortPass(rec, plugin, panels.sorting);
    p.api.pluginUnloading();
    hostsim::UnloadPlugin(p);
  }
  {
    // Only the walks' row of these panels is shown: the others are the rows above.
    Recorder without;
    hostsim::LoadedPlugin p;
    if (!Load(withoutDll, p)) return 1;
    const Plugin plugin = ThroughDll(p.api);
    for (const Panel& panel : panels.noService) PanelPass(without, plugin, AgeUpdateDirs(), panel, kWithoutService);
    p.api.pluginUnloading();
    hostsim::UnloadPlugin(p);
    for (auto& r : without.rows)
      if (r->spec.figure.find(kWithoutService) != std::string::npos) rec.rows.push_back(std::move(r));
  }
  PrintRows(rec);

  // The breakdown: one panel of each column again, through the linked
  // plugin, which has its own cache and so meets every panel anew.
  Recorder steps;
  steps.stepMode = true;
  stepmarks::SetSinkForBenchmark(&bench::stepclock::Sink);
  const double markCost = bench::MarkCostNs();
  const Plugin linked = Linked();
  plugin::StartUp(wintest::U(withDir + L"\\"));
  const plugin::HostParams params{int32_t(sizeof(plugin::HostParams)), 10, 2, ""};
  plugin::SetDefaultParams(&params);
  for (size_t v = 0; v < std::size(kViews); ++v)
    if (ViewWanted(kViews[v])) PanelPass(steps, linked, kViews[v], panels.views[v][0], kWithService);
  SortPass(steps, linked, panels.sorting);
  plugin::PluginUnloading();
  plugin::ShutDown();
  plugin::StartUp(wintest::U(withoutDir + L"\\"));
  plugin::SetDefaultParams(&params);
  Recorder withoutSteps;
  withoutSteps.stepMode = true;
  PanelPass(withoutSteps, linked, AgeUpdateDirs(), panels.noService[0], kWithoutService);
  plugin::PluginUnloading();
  plugin::ShutDown();
  stepmarks::SetSinkForBenchmark(nullptr);
  for (auto& s : withoutSteps.steps)
    if (s.first.find(kWithoutService) != std::string::npos) steps.steps.push_back(std::move(s));
  std::printf("each step mark adds %.0f ns with the sink installed; taken off every step below\n", markCost);
  for (const auto& [figure, totals] : steps.steps) bench::PrintSteps(figure, totals, markCost);
  return 0;
}

// "Locked" of files on a network drive, with ordinary names, kept in the lock
// column's table of 1,024 groups of four entries. The names beyond four in a
// group find no room: so many of that group are probed again on every redraw
// (the window thread puts them off after an attribute query, the background
// thread opens them and each takes the entry of another name of the group).
// The drive type can only be made a network one through the plugin's test
// seam, so this runs the plugin linked into the benchmark; the clock stands
// still so that no kept answer expires during the run.
void KeptLockAnswers() {
  wintest::TempDir pluginDir, dir;
  wintest::WriteFileBytes(pluginDir / L"Kalimo.ini", "[Locked Field]\r\nAllowDriveNetwork=1\r\n");
  const std::wstring folder = dir.path.wstring() + L"\\files";
  wintest::MakeDir(folder);
  Paths files;
  constexpr int kGroups = 1024, kWays = 4;
  std::vector<int> perGroup(kGroups);
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(folder + L"\\item" + std::to_wstring(i) + L".dat");
    wintest::WriteFileBytes(files.back(), "x");
    ++perGroup[lockcol::LockPathHash(wintest::U(files.back())) & (kGroups - 1)];
  }
  int noRoom = 0, fullGroups = 0;
  for (int n : perGroup) {
    noRoom += n > kWays ? n - kWays : 0;
    fullGroups += n >= kWays ? 1 : 0;
  }

  timesource::ManualClock::Use();
  plugin::StartUp(pluginDir.Dir());
  freshness::SetDriveTypeForTesting([](text::TextView) { return freshness::kDriveRemote; });
  const Plugin plugin = Linked();
  bench::Pairs window, reAsk;
  bench::Codes windowCodes, reAskCodes;
  double bareAll = 0;
  wintest::MainWindow host;
  for (int redraw = 0; redraw <= kPanelsPerView; ++redraw) {
    const bool measured = redraw > 0;  // the first pass probes every file once
    plugin.notify(kStateReadNewDir, folder);
    Paths putOff;
    for (const std::wstring& f : files) {
      int rc = 0;
      if (measured) {
        bench::TimePair(
            window.measured.size(), [&] { BareCall(Base::kAttributes, f); },
            [&] { rc = plugin.ask(f, kFieldLocked, 0, kFlagDelayIfSlow); }, window);
        bareAll += window.baseline.back();
        windowCodes.Add(rc);
      } else {
        rc = plugin.ask(f, kFieldLocked, 0, kFlagDelayIfSlow);
      }
      if (rc == kResultDelayed) putOff.push_back(f);
    }
    OnThread([&] {
      for (const std::wstring& f : putOff) {
        int rc = 0;
        if (measured) {
          bench::TimePair(
              reAsk.measured.size(), [&] { BareCall(Base::kAttributes, f); },
              [&] { rc = plugin.ask(f, kFieldLocked, 0, 0); }, reAsk);
          reAskCodes.Add(rc);
        } else {
          plugin.ask(f, kFieldLocked, 0, 0);
        }
      }
    });
  }
  freshness::SetDriveTypeForTesting(nullptr);
  plugin::PluginUnloading();
  plugin::ShutDown();
  timesource::SetForTesting(nullptr);

  const bench::Interleaved w = bench::RoundsOf(window, kPairsPerRound);
  bench::Row row;
  row.figure = "\"Locked\" (8), network file, redraw within NetCacheTTLSec, 1,000 ordinary names, window thread";
  row.measured = bench::Duration(w.measured);
  row.baseline = "GetFileAttributesExW " + bench::Duration(w.baseline);
  row.ratio = w.ratio;
  row.aim = kCacheAim;
  if (!windowCodes.OnlyFrom({kResultChoice, kResultDelayed})) row.problem = "result codes " + windowCodes.Text();
  bench::Print(row);

  const size_t perRedraw = reAsk.measured.size() / kPanelsPerView;
  row = {};
  row.figure = "\"Locked\" (8), network file, the " + std::to_string(perRedraw) +
               " per redraw that find no room in their group of 4 entries: background re-ask (the probe)";
  row.noAim = true;
  if (reAsk.measured.empty()) {
    row.measured = "none asked";
  } else {
    const bench::Interleaved r = bench::RoundsOf(reAsk, kPairsPerRound);
    row.measured = bench::Duration(r.measured);
    row.baseline = "GetFileAttributesExW " + bench::Duration(r.baseline);
    row.ratio = r.ratio;
    if (!reAskCodes.OnlyFrom({kResultChoice})) row.problem = "result codes " + reAskCodes.Text();
  }
  bench::Print(row);

  double spent = 0;
  for (double ns : window.measured) spent += ns;
  for (double ns : reAsk.measured) spent += ns;
  row = {};
  row.figure = "\"Locked\" (8), network file, whole redraw per file, re-asks included (mean)";
  row.measured = bench::Duration(spent / double(window.measured.size()));
  row.baseline = "GetFileAttributesExW " + bench::Duration(bareAll / double(window.measured.size()));
  row.ratio = bareAll > 0 ? spent / bareAll : -1;
  row.aim = kCacheAim;
  bench::Print(row);
  std::printf(
      "lock table: of %d files named item0.dat..item%d.dat, %d find no room in their group of %d entries "
      "(%d groups of %d are full); put off per redraw: %zu\n",
      kFiles, kFiles - 1, noRoom, kWays, fullGroups, kGroups, perRedraw);
}

}  // namespace

int main(int argc, char** argv) {
  LoadLibraryW(L"user32.dll");
  std::printf("cells of %d files and %d folders per panel, %d panels per column, rounds of %zu pairs\n", kFiles,
              kFolders, kPanelsPerView, kPairsPerRound);
  if (int rc = Run(wintest::WinePath(argc > 1 ? argv[1] : KALIMO_DLL_PATH))) return rc;
  if (ViewWanted(kViews[9])) KeptLockAnswers();
  return 0;
}
