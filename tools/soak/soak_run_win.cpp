#include "soak_run_win.h"

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "KalimoProcs/regional_win.h"
#include "KalimoProcs/tree_snapshot_win_test_util.h"
#include "KalimoProcs/win_test_support.h"
#include "KalimoProcs/wide_win.h"
#include "answer_rules.h"
#include "config/default_settings.h"
#include "config/settings_loader.h"
#include "freshness/date_journal_win.h"
#include "date_checks.h"
#include "date_ledger.h"
#include "evstub_process_win.h"
#include "host.h"
#include "soak_tree_win.h"
#include "stall_watch.h"

namespace soak {

using namespace plugin;  // the host interface's numbers

namespace {

constexpr uint64_t kWatchdogMs = 5000;
// The watchdogs' tick, and how long the main window thread may go without
// progress, counted in ticks that came on time (stall_watch.h): several times
// the longest wait a request on that thread may make (the search service's
// 300 ms budget), and far below the 5 s of the watchdog of all requests.
constexpr uint64_t kWatchTickMs = 50;
constexpr uint64_t kMainStallMs = 2000;
// What a real host hands over for a value.
constexpr int kBufferLength = hostsim::kValueBufferBytes;
constexpr size_t kGuardBytes = 16;

// Result codes in the order the figures show them.
constexpr int kCodes[] = {kResultWideString, kResultChoice, kResultFloat, kResultDelayed, kResultFieldEmpty,
                          kResultOnDemand,   kResultFileError, kResultNoSuchField, kResultString};
constexpr int kCodeSlots = int(std::size(kCodes)) + 1;  // the last one: any other code

int CodeSlot(int rc) {
  for (int i = 0; i < int(std::size(kCodes)); ++i)
    if (kCodes[i] == rc) return i;
  return kCodeSlots - 1;
}

uint64_t Ticks() { return GetTickCount64(); }

double NowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / perMs;
}

std::string U8(const std::wstring& s) { return hostsim::ToUtf8(s); }

// Everything the report shows; read by the crash filter and the watchdog too.
struct Figures {
  std::atomic<uint64_t> answers[kFieldCount][kCodeSlots] = {};
  std::atomic<uint64_t> mainRequests{0}, backgroundRequests{0};
  std::atomic<uint64_t> longestMainUs{0};
  std::atomic<uint64_t> mainOver[3] = {};  // main-thread requests over 10, 50 and 100 ms
  // The same thread's longest bare attribute query: how long the machine
  // itself kept a call waiting (Wine's server, other processes).
  std::atomic<uint64_t> longestBareUs{0};
  std::mutex mutex;  // guards the texts below, `dates` and the ledgers
  std::string longestMainWhat;
  std::vector<std::string> impossibleExamples;
  DateWrites dates;
  LedgerFigures ledger;        // while both host threads ask
  LedgerFigures unloadLedger;  // the walk the unload interrupts
  std::atomic<uint64_t> checkpoints{0};
  std::atomic<uint64_t> impossible{0}, stableChecked{0}, heldChecked{0};
  std::atomic<uint64_t> crashes{0}, deadlocks{0}, mainStalls{0};
  std::atomic<uint64_t> longestMainStallMs{0}, lateWatchTicks{0};
  std::atomic<uint64_t> stableRewritten{0}, outsideRewritten{0}, writtenAfterUnload{0};
  std::atomic<uint64_t> notifications{0}, reloads{0}, modeSwitches{0}, sorts{0}, stops{0}, stopsDuringWalks{0};
  std::atomic<uint64_t> serviceKills{0}, serviceStarts{0}, reindexes{0};
  ChangeCounts changes;
  std::atomic<bool> unloadDuringWalk{false};
  std::atomic<uint64_t> unloadMs{0}, deepFolders{0}, deepWrittenBeforeUnload{0}, journalHeldMs{0};
  std::atomic<double> secondsRun{0}, calibrationSeconds{0}, unloadSeconds{0};
  uint32_t seed = 0;
};

Figures* g_figures = nullptr;
// The stand-in service's process while it runs: a run that ends at once (a
// crash, a watchdog) ends it too, or it would outlive the run.
std::atomic<HANDLE> g_service{nullptr};

[[noreturn]] void EndAtOnce(UINT code) {
  if (HANDLE service = g_service.exchange(nullptr)) TerminateProcess(service, 9);
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);
}

void Print(const std::string& s) {
  fwrite(s.data(), 1, s.size(), stdout);
  fflush(stdout);
}

// What a green run must have gone through: a run in which the worst cases
// did not happen proves nothing about them. Read under `f.mutex`.
std::vector<std::string> NotProven(Figures& f) {
  std::vector<std::string> out;
  if (!f.unloadDuringWalk) out.push_back("the unload did not come during a walk");
  if (f.ledger.linesChecked == 0) out.push_back("no journal line was held to the disk while the host asked");
  if (f.unloadLedger.linesChecked == 0) out.push_back("no journal line of the interrupted walk was held to the disk");
  if (f.stableChecked == 0) out.push_back("no answer of a stable item was checked");
  if (f.heldChecked == 0) out.push_back("no answer for a file held open was checked");
  return out;
}

bool Passed(Figures& f) {
  return f.crashes == 0 && f.deadlocks == 0 && f.mainStalls == 0 && f.impossible == 0 && f.dates.outsideTree == 0 &&
         f.dates.earlierCutShort == 0 && f.stableRewritten == 0 && f.outsideRewritten == 0 &&
         f.writtenAfterUnload == 0 && f.ledger.Faults() == 0 && f.unloadLedger.Faults() == 0 &&
         NotProven(f).empty();
}

std::string LedgerLine(const char* what, const LedgerFigures& l) {
  char line[640];
  std::snprintf(line, sizeof line,
                "%s: %zu folder time changes between snapshots (%zu by the plugin's journalled writes, %zu by the "
                "soak's own changes); %zu journal lines held to the disk (%zu shown, %zu overtaken by a later "
                "change), %zu of folders gone\n",
                what, l.foldersChanged, l.changedByPlugin, l.changedByOwn, l.linesChecked, l.linesShown,
                l.linesOvertaken, l.linesUnseen);
  return line;
}

void PrintFigures(Figures& f) {
  char line[1024];
  std::string out = "\n== Kalimo soak: " + std::to_string(int(f.secondsRun.load())) + " s of requests (after " +
                    std::to_string(int(f.calibrationSeconds.load())) + " s of calibration; the unload took " +
                    std::to_string(int(f.unloadSeconds.load())) + " s more), seed " + std::to_string(f.seed) +
                    "\nrequests answered per field and result code:\n";
  std::snprintf(line, sizeof line, "  %-20s", "field");
  out += line;
  for (int rc : kCodes) {
    std::snprintf(line, sizeof line, "%9d", rc);
    out += line;
  }
  out += "    other\n";
  for (int field = 0; field < kFieldCount; ++field) {
    std::snprintf(line, sizeof line, "  %d %-18s", field, kFields[field].name);
    out += line;
    for (int slot = 0; slot < kCodeSlots; ++slot) {
      std::snprintf(line, sizeof line, "%9llu", (unsigned long long)f.answers[field][slot].load());
      out += line;
    }
    out += "\n";
  }
  std::lock_guard<std::mutex> lock(f.mutex);
  std::snprintf(line, sizeof line,
                "requests: %llu on the main window thread, %llu on the background thread\n"
                "longest main-thread request: %.1f ms (%s); over 10 ms: %llu, over 50 ms: %llu, over 100 ms: %llu\n",
                (unsigned long long)f.mainRequests.load(), (unsigned long long)f.backgroundRequests.load(),
                double(f.longestMainUs.load()) / 1000.0, f.longestMainWhat.c_str(),
                (unsigned long long)f.mainOver[0].load(), (unsigned long long)f.mainOver[1].load(),
                (unsigned long long)f.mainOver[2].load());
  out += line;
  std::snprintf(line, sizeof line, "longest bare GetFileAttributesExW on the main thread meanwhile: %.1f ms\n",
                double(f.longestBareUs.load()) / 1000.0);
  out += line;
  std::snprintf(line, sizeof line,
                "longest main-thread stretch without progress, in running time: %llu ms (limit %llu ms; %llu watchdog "
                "ticks came late and did not count)\n",
                (unsigned long long)f.longestMainStallMs.load(), (unsigned long long)kMainStallMs,
                (unsigned long long)f.lateWatchTicks.load());
  out += line;
  std::snprintf(line, sizeof line,
                "host: %llu notifications, %llu settings rewrites with reload, %llu mode switches, %llu sorts, "
                "%llu stop requests (%llu during a walk)\n",
                (unsigned long long)f.notifications.load(), (unsigned long long)f.reloads.load(),
                (unsigned long long)f.modeSwitches.load(), (unsigned long long)f.sorts.load(),
                (unsigned long long)f.stops.load(), (unsigned long long)f.stopsDuringWalks.load());
  out += line;
  std::snprintf(line, sizeof line,
                "tree: %llu created, %llu written, %llu deleted, %llu renamed, %llu re-dated, %llu files and %llu "
                "folders held\n",
                (unsigned long long)f.changes.created.load(), (unsigned long long)f.changes.written.load(),
                (unsigned long long)f.changes.deleted.load(), (unsigned long long)f.changes.renamed.load(),
                (unsigned long long)f.changes.redated.load(), (unsigned long long)f.changes.held.load(),
                (unsigned long long)f.changes.heldFolders.load());
  out += line;
  std::snprintf(line, sizeof line, "search service: started %llu times, killed %llu times, reindexed %llu times\n",
                (unsigned long long)f.serviceStarts.load(), (unsigned long long)f.serviceKills.load(),
                (unsigned long long)f.reindexes.load());
  out += line;
  std::snprintf(line, sizeof line,
                "folder dates written: %zu (%zu moved earlier); unload %s a walk (%llu of %llu folder dates "
                "written before it), returned in %llu ms (the journal held by the soak for %llu ms of it)\n",
                f.dates.written, f.dates.movedEarlier, f.unloadDuringWalk ? "during" : "NOT during",
                (unsigned long long)f.deepWrittenBeforeUnload.load(), (unsigned long long)f.deepFolders.load(),
                (unsigned long long)f.unloadMs.load(), (unsigned long long)f.journalHeldMs.load());
  out += line;
  out += "snapshots of every folder's times: " + std::to_string(f.checkpoints.load()) + "\n";
  out += LedgerLine("while the host asked", f.ledger);
  out += LedgerLine("the walk the unload interrupted", f.unloadLedger);
  std::snprintf(line, sizeof line, "answers checked against single-threaded ones: %llu (stable items), %llu (held files)\n",
                (unsigned long long)f.stableChecked.load(), (unsigned long long)f.heldChecked.load());
  out += line;
  std::snprintf(line, sizeof line,
                "crashes: %llu\ndeadlocks: %llu\nmain window thread stalls: %llu\n"
                "answers no single-threaded order could give: %llu\n"
                "folder dates written outside the walked tree: %zu\n"
                "folder dates moved earlier by a cut-short walk: %zu\n"
                "folder dates changed where nothing changed (stable part): %llu, outside the tree: %llu\n"
                "folder dates written after the unload returned: %llu\n",
                (unsigned long long)f.crashes.load(), (unsigned long long)f.deadlocks.load(),
                (unsigned long long)f.mainStalls.load(), (unsigned long long)f.impossible.load(), f.dates.outsideTree,
                f.dates.earlierCutShort,
                (unsigned long long)f.stableRewritten.load(), (unsigned long long)f.outsideRewritten.load(),
                (unsigned long long)f.writtenAfterUnload.load());
  out += line;
  std::snprintf(line, sizeof line,
                "folder times changed without a journal line: %zu\n"
                "journal lines starting from times the folder did not have: %zu\n"
                "journal lines whose times never showed on disk: %zu\n",
                f.ledger.changedUnrecorded + f.unloadLedger.changedUnrecorded,
                f.ledger.beforeNotOnDisk + f.unloadLedger.beforeNotOnDisk,
                f.ledger.afterNeverShown + f.unloadLedger.afterNeverShown);
  out += line;
  for (const auto& e : f.impossibleExamples) out += "  impossible: " + e + "\n";
  for (const auto& e : f.dates.examples) out += "  date: " + e + "\n";
  for (const auto& e : f.ledger.examples) out += "  journal: " + e + "\n";
  for (const auto& e : f.unloadLedger.examples) out += "  journal (unload): " + e + "\n";
  for (const auto& e : NotProven(f)) out += "NOT PROVEN: " + e + "\n";
  out += Passed(f) ? "result: PASS\n" : "result: FAIL\n";
  Print(out);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* info) {
  if (g_figures) {
    g_figures->crashes = 1;
    char line[128];
    std::snprintf(line, sizeof line, "\nCRASH: exception 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
                  info->ExceptionRecord->ExceptionAddress);
    Print(line);
    PrintFigures(*g_figures);
  }
  EndAtOnce(3);
}


struct Change {
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;
};

std::string SettingsFile(std::initializer_list<Change> changes) {
  config::IniDocument doc = config::DefaultSettingsDocument();
  for (const auto& c : changes) config::IniSetValue(doc, c.section, c.key, c.value);
  return config::SerializeIni(doc);
}

// The settings files the soak switches between. All reload on the host's
// refresh, take folder sizes from the service, keep the date journal, let
// no walk count as many entries as a budget folder holds, and keep the
// display mode for the next start; their texts differ, so that an answer
// put together from two of them shows. The last one is for the walk that
// the unload interrupts: deep, without a budget.
std::vector<std::string> SettingsVariants() {
  std::vector<std::string> out;
  out.push_back(SettingsFile({
      {u"Options", u"ReloadIniOnCtrlR", u"1"},
      {u"Everything", u"UseEverythingSize", u"1"},
      {u"Process Directories", u"DateJournal", u"1"},
      {u"Process Directories", u"DepthLevels", u"2"},
      {u"Process Directories", u"MaxFilesToCheck", u"30"},
      {u"Process Directories", u"OnDemandDepthLevels", u"4"},
      {u"Process Directories", u"OnDemandMaxFilesToCheck", u"25"},
      {u"Age Field (Mode Switch)", u"ModeResetWhenDirChanged", u"0"},
      {u"Age Field (Mode Switch)", u"ModeResetAfterTCRestart", u"0"},
      {u"FileGroups", u"03", u".md"},
      {u"FileGroups", u"03_name", u"Markdown"},
      {u"DirGroups", u"02", u"src"},
      {u"DirGroups", u"02_name", u"Sources"},
  }));
  out.push_back(SettingsFile({
      {u"Options", u"ReloadIniOnCtrlR", u"1"},
      {u"Everything", u"UseEverythingSize", u"1"},
      {u"Process Directories", u"DateJournal", u"1"},
      {u"Process Directories", u"DepthLevels", u"3"},
      {u"Process Directories", u"MaxFilesToCheck", u"20"},
      {u"Process Directories", u"OnDemandDepthLevels", u"3"},
      {u"Process Directories", u"OnDemandMaxFilesToCheck", u"30"},
      {u"Process Directories", u"UptodateStatusCalculating", u"~_"},
      {u"Process Directories", u"UptodateStatusDateChangedYng", u"^_"},
      {u"Process Directories", u"UptodateStatusDateChangedOld", u"v_"},
      {u"Process Directories", u"UptodateStatusDirLocked", u"#_"},
      {u"Process Directories", u"UptodateStatusNoChangesOnDemand", u"=_"},
      {u"Process Directories", u"UptodateStatusExcludedOnDemand", u"/_"},
      {u"Age Field", u"StrNoDateTime", u"none"},
      {u"Age Field", u"AgeLeadingChar", u"0"},
      {u"Age Field (Mode Switch)", u"ModeCurrent", u"2"},
      {u"Age Field (Mode Switch)", u"ModeResetWhenDirChanged", u"0"},
      {u"Age Field (Mode Switch)", u"ModeResetAfterTCRestart", u"0"},
      {u"Age Field (Mode 1)", u"SuffixSec1", u"_sec"},
      {u"Age Field (Mode 1)", u"SuffixSec2", u"_sec"},
      {u"Age Field (Mode 1)", u"SuffixSec3", u"_sec"},
      {u"Age Field (Mode 1)", u"SuffixMin1", u"_min"},
      {u"Age Field (Mode 1)", u"SuffixMin2", u"_min"},
      {u"Age Field (Mode 1)", u"SuffixMin3", u"_min"},
      {u"Age Field (Mode 1)", u"FullDateTimeFormat", u"dd/mm/yy"},
      {u"Age Field (Mode 2)", u"FullDateTimeFormat", u"yyyy-mm-dd hh:nn"},
      {u"Age Field (Mode 3)", u"FullDateTimeFormat", u"hh:nn:ss"},
      {u"Locked Field", u"Access", u"Free"},
      {u"Locked Field", u"Locked", u"Busy"},
      {u"Locked Field", u"NotFound", u"Gone"},
      {u"Type Field", u"DontShowAttrArchive", u"0"},
      {u"Type Field", u"NoAttributeChar", u"."},
      {u"Type Field", u"GroupedStrRaised", u"#__"},
      {u"FileGroups", u"03", u".txt"},
      {u"FileGroups", u"03_name", u"Texts"},
      {u"DirGroups", u"02", u"plain"},
      {u"DirGroups", u"02_name", u"Plain"},
  }));
  out.push_back(SettingsFile({
      {u"Options", u"ReloadIniOnCtrlR", u"1"},
      {u"Everything", u"UseEverything", u"0"},
      {u"Process Directories", u"DateJournal", u"1"},
      {u"Process Directories", u"DepthLevels", u"5"},
      {u"Process Directories", u"MaxFilesToCheck", u"-1"},
  }));
  return out;
}

// The index of the variant the unload walk runs under.
constexpr size_t kUnloadVariant = 2;

struct Job {
  std::wstring path;
  int field = 0;
  int unit = 0;
};

struct Run {
  Options options;
  Figures& figures;
  SoakTree tree;
  std::wstring dll, ini, journal;
  std::vector<std::string> variantFiles;
  std::vector<VariantTexts> variants;
  patterns::FormatSettings formats;
  hostsim::LoadedPlugin plugin;
  hostsim::Host host;
  std::mt19937 rng;

  // What the never-changing items answered to single-threaded calls: the
  // texts (with the size value) of each cell and the result codes of each
  // field, whoever asked with whichever flag.
  std::map<std::wstring, std::set<std::wstring>> stableTexts;
  std::map<std::wstring, std::set<int>> stableCodes;
  std::set<std::wstring> stablePaths;
  bool calibrating = false;

  HeldFile held;
  std::atomic<uint64_t> lastProgress{0};
  std::atomic<bool> watchdogArmed{false};
  std::atomic<bool> backgroundInWalk{false};
  std::atomic<bool> stopBackground{false}, stopChanger{false}, stopService{false}, stopWatchdog{false};

  std::mutex queueMutex;
  std::deque<Job> queue;
  std::mutex foldersMutex;
  std::vector<std::wstring> folders;  // what the main thread last saw of the tree

  std::unique_ptr<evstub::StubProcess> stub;

  // Folder dates: the changer's own changes since the last checkpoint, and
  // the ledger that holds snapshots, those changes and the journal together.
  std::mutex changerMutex;  // held by the changer for each change, by a checkpoint for its snapshot
  std::vector<OwnChange> own;
  DateLedger ledger;

  // The main window thread's heartbeat for its own watchdog, and what it is
  // asking (a field, or one of the calls below; -1 between calls).
  std::atomic<uint64_t> mainBeat{0};
  std::atomic<int> mainCall{-1};
  std::atomic<bool> mainWatchArmed{false};

  Run(const Options& o, Figures& f) : options(o), figures(f), rng(f.seed) {}
};

void Progress(Run& run) { run.lastProgress = Ticks(); }

constexpr int kCallNotify = 100, kCallStop = 101, kCallSort = 102, kCallUnload = 103;

// The main window thread enters a plugin call, and is back.
void MainEnters(Run& run, int call) {
  run.mainCall = call;
  ++run.mainBeat;
}
void MainBack(Run& run) {
  run.mainCall = -1;
  ++run.mainBeat;
}

std::string MainCallText(int call) {
  switch (call) {
    case -1: return "between plugin calls";
    case kCallNotify: return "a directory notification";
    case kCallStop: return "ContentStopGetValueW";
    case kCallSort: return "ContentGetDefaultSortOrder";
    case kCallUnload: return "ContentPluginUnloading";
    default: return "a request for field " + std::to_string(call);
  }
}

// One value request as the host makes it, checked as it comes back.
struct Answered {
  int rc = 0;
  std::wstring shown;  // the text, and for a size its value: what the host shows
};

// The cell of a stable item: only the size fields read the unit.
std::wstring CellKey(const std::wstring& path, int field, int unit) {
  if (field != kFieldESize && field != kFieldESizeDirect) unit = 0;
  return path + L"|" + std::to_wstring(field) + L"|" + std::to_wstring(unit);
}
std::wstring FieldKey(const std::wstring& path, int field) { return path + L"|" + std::to_wstring(field); }

void NoteImpossible(Run& run, const std::string& what) {
  ++run.figures.impossible;
  std::lock_guard<std::mutex> lock(run.figures.mutex);
  if (run.figures.impossibleExamples.size() < 20) run.figures.impossibleExamples.push_back(what);
}

Answered Ask(Run& run, const std::wstring& path, int field, int flags, int unit, bool main) {
  thread_local std::vector<uint8_t> buffer(size_t(kBufferLength) + kGuardBytes);
  std::fill(buffer.begin(), buffer.end(), kUnwritten);
  uint64_t heldBefore = 0;
  bool heldThroughout = false;
  if (field == kFieldLocked) {
    std::lock_guard<std::mutex> lock(run.held.mutex);
    heldBefore = run.held.generation;
    heldThroughout = run.held.path == path;
  }
  std::wstring p = path;
  if (main) MainEnters(run, field);
  const double start = NowMs();
  const int rc = run.host.api.getValueW(p.data(), field, unit, buffer.data(), kBufferLength, flags);
  const double took = NowMs() - start;
  if (main) MainBack(run);
  Progress(run);
  if (field == kFieldLocked) {
    std::lock_guard<std::mutex> lock(run.held.mutex);
    heldThroughout = heldThroughout && run.held.generation == heldBefore && run.held.path == path;
  }

  Figures& f = run.figures;
  ++f.answers[field][CodeSlot(rc)];
  ++(main ? f.mainRequests : f.backgroundRequests);
  if (main) {
    const uint64_t us = uint64_t(took * 1000.0);
    const uint64_t limits[] = {10000, 50000, 100000};
    for (int i = 0; i < 3; ++i)
      if (us > limits[i]) ++f.mainOver[i];
    if (us > f.longestMainUs) {
      f.longestMainUs = us;
      std::lock_guard<std::mutex> lock(f.mutex);
      f.longestMainWhat = "field " + std::to_string(field) + " flags " + std::to_string(flags) + " " + U8(path);
    }
  }

  Asked asked;
  asked.field = field;
  asked.delayAccepted = (flags & kFlagDelayIfSlow) != 0;
  asked.mainThread = main;
  asked.unit = unit;
  const size_t cut = path.find_last_of(L"\\/:");
  asked.name = wide::FromW(cut == std::wstring::npos ? path : path.substr(cut + 1));
  Reply reply{rc, buffer.data(), buffer.size(), kBufferLength};
  const std::string problem = CheckAnswer(asked, reply, run.variants, run.formats);
  if (!problem.empty()) NoteImpossible(run, problem + " (" + U8(path) + ")");

  Answered out;
  out.rc = rc;
  out.shown = wide::ToW(ReplyText(asked, reply));
  if (rc == kResultFloat) {
    double value;
    std::memcpy(&value, buffer.data(), 8);
    out.shown += L"\t" + std::to_wstring(value);
  }

  // An item that never changes: its texts and codes are those that calls
  // made one at a time gave. Which of them comes when depends on what the
  // cache holds at that moment, so the flags and the thread are left to the
  // rules above.
  if (run.stablePaths.count(path)) {
    const std::wstring cell = CellKey(path, field, unit), codes = FieldKey(path, field);
    if (run.calibrating) {
      run.stableTexts[cell].insert(out.shown);
      run.stableCodes[codes].insert(rc);
    } else {
      ++f.stableChecked;
      // The first-display delay may answer the first age or size cell after
      // a sort or a burst with nothing, whoever asks.
      const bool firstDisplay = rc == kResultDelayed && asked.delayAccepted && out.shown.empty() &&
                                (field == kFieldAge || field == kFieldAgeUpdateDirs || field == kFieldESize);
      const auto texts = run.stableTexts.find(cell);
      const auto seenCodes = run.stableCodes.find(codes);
      const bool seenText = texts != run.stableTexts.end() && texts->second.count(out.shown);
      const bool seenCode = seenCodes != run.stableCodes.end() && seenCodes->second.count(rc);
      if (!firstDisplay && !(seenText && seenCode)) {
        std::string seen;
        if (texts != run.stableTexts.end())
          for (const auto& s : texts->second) seen += " \"" + U8(s) + "\"";
        NoteImpossible(run, "an item that never changes answered rc " + std::to_string(rc) + " \"" +
                                U8(out.shown) + "\", which no single-threaded order gave: field " +
                                std::to_string(field) + " flags " + std::to_string(flags) +
                                (main ? " main" : " background") + " unit " + std::to_string(unit) + " " + U8(path) +
                                "; single-threaded texts:" + seen);
      }
    }
  }
  if (heldThroughout && run.variants.size()) {
    ++f.heldChecked;
    const std::string text = U8(wide::ToW(ReplyText(asked, reply)));
    bool locked = rc == kResultDelayed;
    for (const auto& v : run.variants) locked = locked || (rc == kResultChoice && text == v.lockTexts[1]);
    if (!locked) NoteImpossible(run, "a file held open for the whole request answered " + text + ": " + U8(path));
  }
  return out;
}

void Notify(Run& run, int state, const std::wstring& folder) {
  MainEnters(run, kCallNotify);
  hostsim::Notify(run.host, state, folder);
  MainBack(run);
  ++run.figures.notifications;
  Progress(run);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// `mode` > 0 starts the plugin in that display mode instead of the file's.
bool WriteSettings(Run& run, size_t variant, int mode = 0) {
  if (mode == 0) return wintest::WriteFileBytes(run.ini, run.variantFiles[variant]);
  config::IniDocument doc = config::ParseIni(run.variantFiles[variant]);
  config::IniSetValue(doc, u"Age Field (Mode Switch)", u"ModeCurrent", text::Decimal(mode));
  return wintest::WriteFileBytes(run.ini, config::SerializeIni(doc));
}

// --- The search service ---------------------------------------------------

bool StartService(Run& run) {
  auto stub = std::make_unique<evstub::StubProcess>();
  std::string error;
  // The budget folders stay out of its index: the service can never answer
  // for them, so every walk of one lists it.
  if (!evstub::StartStub(*stub, {run.tree.busy, run.tree.stable}, error)) {
    Print("soak: the stand-in search service did not start: " + error + "\n");
    return false;
  }
  run.stub = std::move(stub);
  g_service = run.stub->process.get();
  ++run.figures.serviceStarts;
  return true;
}

// Killed, not asked to quit: whatever query it was answering stays unanswered.
void KillService(Run& run) {
  if (!run.stub) return;
  g_service = nullptr;
  TerminateProcess(run.stub->process.get(), 9);
  WaitForSingleObject(run.stub->process.get(), 10000);
  evstub::StopStub(*run.stub);
  run.stub.reset();
  ++run.figures.serviceKills;
}

// --- Folder dates ---------------------------------------------------------

// A checkpoint of folder dates (date_ledger.h): while the changer waits,
// every folder's times, then the journal's new lines. The journal is read
// and emptied under its lock, the plugin's own, so that it never grows to
// where its lines are merged and no line is lost to a walk that writes
// meanwhile.
void TakeCheckpoint(Run& run, LedgerFigures Figures::*figures) {
  Checkpoint c;
  freshness::JournalFiles files;
  {
    std::lock_guard<std::mutex> lock(run.changerMutex);
    c.folders = SnapshotFolders(run.tree, run.tree.tree);
    files = freshness::ReadJournalFiles(wide::FromW(run.journal), true);
    c.own.swap(run.own);
  }
  c.lines = freshness::ParseJournal(files.older + files.current);
  std::vector<text::Text> cutShort;
  for (const auto& b : run.tree.budgetFolders) cutShort.push_back(wide::FromW(b));
  const text::Text busy = wide::FromW(run.tree.busy);
  std::lock_guard<std::mutex> lock(run.figures.mutex);
  TallyDateWrites(c.lines, wide::FromW(run.tree.tree), cutShort, run.figures.dates);
  for (auto& e : c.lines) e.folder = FolderKey(busy, e.folder);
  AddCheckpoint(run.ledger, std::move(c), run.figures.*figures);
  ++run.figures.checkpoints;
}

// The last checkpoint of a phase, taken when nothing writes dates any more.
void FinishCheckpoints(Run& run, LedgerFigures Figures::*figures) {
  TakeCheckpoint(run, figures);
  std::lock_guard<std::mutex> lock(run.figures.mutex);
  FinishLedger(run.ledger, run.figures.*figures);
}

// Items whose creation or last-write time differs: what a date write changes.
size_t DatesChanged(const wintest::TreeSnapshot& before, const wintest::TreeSnapshot& after) {
  size_t n = 0;
  for (const auto& [path, state] : before) {
    auto it = after.find(path);
    if (it == after.end() || it->second.creation != state.creation || it->second.lastWrite != state.lastWrite) ++n;
  }
  return n + (after.size() > before.size() ? after.size() - before.size() : 0);
}

// --- Calibration ----------------------------------------------------------

// Every field of every stable item, in both size units; in field order or
// the other way round, since fields 1 and 6 leave each other entries.
void AskStable(Run& run, int flags, bool main, bool backwards = false) {
  for (const auto& path : run.tree.stableItems)
    for (int i = 0; i < kFieldCount; ++i) {
      const int field = backwards ? kFieldCount - 1 - i : i;
      Ask(run, path, field, flags, 0, main);
      if (field == kFieldESize || field == kFieldESizeDirect) Ask(run, path, field, flags, 4, main);
    }
}

// Runs `job` on a thread of its own while this one, the host's main window
// thread, keeps its messages moving.
template <typename Job>
void OnAnotherThread(Job job) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    job();
    done = true;
  });
  while (!done) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    PumpMessages();
  }
  t.join();
}

void AskStableInBackground(Run& run, bool backwards = false) {
  OnAnotherThread([&] { AskStable(run, 0, false, backwards); });
}

// A fresh load of the plugin under settings `variant`, as the host starts it
// (in display mode `mode` when it is above 0).
bool LoadFresh(Run& run, size_t variant, std::string& error, int mode = 0) {
  if (run.plugin.module) {
    hostsim::Unloading(run.host);
    hostsim::CloseHost(run.host);
    hostsim::UnloadPlugin(run.plugin);
  }
  // Written before every load: the unload writes the display mode back.
  WriteSettings(run, variant, mode);
  const bool ok = hostsim::LoadPlugin(run.dll, run.plugin, error) &&
                  hostsim::OpenHost(run.plugin.api, {}, run.host, error);
  Progress(run);
  return ok;
}

// After a sort or a burst of age requests, the first age and size cell
// asked with flag 1 is answered with nothing, whichever it is. The
// calibration gives that turn to a cell outside the stable items, so that
// it learns what they answer otherwise.
void TakeFirstDisplayTurn(Run& run) {
  std::wstring busy = run.tree.busy;
  for (int field : {kFieldAge, kFieldESize}) {
    alignas(8) char buffer[kBufferLength];
    run.host.api.getValueW(busy.data(), field, 0, buffer, kBufferLength, kFlagDelayIfSlow);
  }
}

void AskStableEverywhere(Run& run) {
  // Backwards first: right after a load, field 6 walks before field 1 asks,
  // whose freshness work then stands aside for it.
  for (int round = 0; round < 4; ++round) {
    TakeFirstDisplayTurn(run);
    AskStable(run, kFlagDelayIfSlow, true, round >= 2);
    AskStableInBackground(run, round % 2 == 0);
  }
  AskStable(run, 0, true);
}

// What the stable items answer when one thread at a time asks, in every
// context the soak produces: each settings file, display mode, browsing,
// refresh and the request right after a mode switch, each of them also as
// the first after the plugin started (nothing cached), cached and not, on
// demand, with the service running and without it.
bool Calibrate(Run& run, std::string& error) {
  run.calibrating = true;
  for (const bool serviceUp : {true, false}) {
    if (!serviceUp) KillService(run);
    for (size_t v = 0; v < kUnloadVariant; ++v) {
      // Loads in every display mode, each with every context first: the
      // mode switches below need not bring every mode into every context,
      // while the soak's own switches and reloads do.
      for (int load = 0; load < 9; ++load) {
        const int first = load % 3;
        if (!LoadFresh(run, v, error, load / 3 + 1)) return false;
        for (int step = 0; step < 9; ++step) {
          switch ((first + step) % 3) {
            case 0:
              Notify(run, kStateReadNewDir, run.tree.stable);
              break;
            case 1:
              Notify(run, kStateRefreshPressed, run.tree.stable);
              break;
            case 2:
              // Refresh, then the directory read with Shift held: the next mode.
              Notify(run, kStateRefreshPressed, run.tree.stable);
              hostsim::HoldKeys(true, false, false);
              Notify(run, kStateReadNewDir, run.tree.stable);
              hostsim::HoldKeys(false, false, false);
              break;
          }
          AskStableEverywhere(run);
        }
      }
      // A pause past half a second: the next plain requests are on demand.
      Notify(run, kStateReadNewDir, run.tree.stable);
      AskStableInBackground(run);
      Sleep(600);
      Progress(run);
      AskStableInBackground(run);
      AskStableInBackground(run);
    }
  }
  run.calibrating = false;
  return true;
}

// --- The threads ----------------------------------------------------------

std::wstring PickFolder(Run& run, std::mt19937& rng) {
  std::lock_guard<std::mutex> lock(run.foldersMutex);
  if (run.folders.empty()) return run.tree.tree;
  return run.folders[std::uniform_int_distribution<size_t>(0, run.folders.size() - 1)(rng)];
}

// The host's background thread: re-asks what the main thread was told to
// wait for, and between those asks cells of its own (as the host does for
// columns it fills in later), which runs most of the walks.
void Background(Run& run, uint32_t seed) {
  std::mt19937 rng(seed);
  while (!run.stopBackground) {
    Job job;
    bool queued = false;
    {
      std::lock_guard<std::mutex> lock(run.queueMutex);
      if (!run.queue.empty()) {
        job = std::move(run.queue.front());
        run.queue.pop_front();
        queued = true;
      }
    }
    if (!queued) {
      const std::wstring folder = PickFolder(run, rng);
      std::vector<ListedItem> items = ListFolder(folder);
      if (items.empty()) continue;
      job.path = folder + L"\\" + items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)].name;
      job.field = int(rng() % kFieldCount);
      job.unit = rng() % 2 ? 0 : 4;
    }
    const bool walk = job.field == kFieldAgeUpdateDirs || job.field == kFieldUpdateDirsOnly;
    if (walk) run.backgroundInWalk = true;
    const Answered a = Ask(run, job.path, job.field, 0, job.unit, false);
    // Sometimes the user asks for what was offered on demand.
    if (a.rc == kResultOnDemand && rng() % 4 == 0) Ask(run, job.path, job.field, 0, job.unit, false);
    if (walk) run.backgroundInWalk = false;
  }
}

void Changes(Run& run, uint32_t seed) {
  Changer changer{run.tree, run.held, run.figures.changes, std::mt19937(seed), {}, {}};
  while (!run.stopChanger) {
    {
      // A checkpoint sees the tree before or after a change, never within it.
      std::lock_guard<std::mutex> lock(run.changerMutex);
      ChangeOnce(changer);
      run.own.insert(run.own.end(), changer.own.begin(), changer.own.end());
      changer.own.clear();
    }
    Sleep(2);  // a busy user's pace, leaving the two host threads their share
  }
  ReleaseHolds(changer);
}

// Kills and restarts the search service in the middle of each period, asks
// it to index again now and then, and takes the date journal away to read.
void ServiceAndJournal(Run& run, double seconds) {
  const double period = seconds < 300 ? seconds : 300;
  const double start = NowMs();
  double lastReindex = start, lastJournal = start;
  while (!run.stopService) {
    Sleep(100);
    const double now = NowMs();
    const double inPeriod = std::fmod((now - start) / 1000.0, period);
    const bool wantUp = inPeriod < period / 3 || inPeriod >= period / 2;
    if (wantUp && !run.stub) StartService(run);
    if (!wantUp && run.stub) KillService(run);
    if (run.stub && now - lastReindex > 5000) {
      if (evstub::StubCommand(*run.stub, L"reindex")) ++run.figures.reindexes;
      lastReindex = now;
    }
    if (now - lastJournal > 2000) {
      TakeCheckpoint(run, &Figures::ledger);
      lastJournal = now;
    }
  }
}

// Two watchdogs on one thread: one ends the run as a deadlock when no
// request finished for 5 s, the other when the host's main window thread
// alone made no progress for kMainStallMs of running time. Each tick sleeps
// and makes one bare attribute query; a tick that came late was the
// machine's own stall and does not count (stall_watch.h).
void Watchdog(Run& run) {
  StallWatch main;
  main.limitMs = kMainStallMs;
  main.lateMs = 2 * kWatchTickMs;
  while (!run.stopWatchdog) {
    const double start = NowMs();
    Sleep(DWORD(kWatchTickMs));
    WIN32_FILE_ATTRIBUTE_DATA data;
    GetFileAttributesExW(run.tree.tree.c_str(), GetFileExInfoStandard, &data);
    const uint64_t took = uint64_t(NowMs() - start);
    if (!run.mainWatchArmed) {
      Rearm(main, run.mainBeat);
    } else if (Tick(main, run.mainBeat, took)) {
      run.figures.mainStalls = 1;
      run.figures.longestMainStallMs = main.longestMs;
      Print("\nMAIN THREAD STALL: the host's main window thread made no progress for " +
            std::to_string(kMainStallMs / 1000) + " s of running time, in " + MainCallText(run.mainCall) + "\n");
      PrintFigures(run.figures);
      EndAtOnce(5);
    }
    run.figures.longestMainStallMs = main.longestMs;
    run.figures.lateWatchTicks = main.lateTicks;
    if (!run.watchdogArmed || Ticks() - run.lastProgress < kWatchdogMs) continue;
    run.figures.deadlocks = 1;
    Print("\nDEADLOCK: no request finished for 5 s\n");
    PrintFigures(run.figures);
    EndAtOnce(4);
  }
}

// The host's main window thread: lists folders, asks every cell with flag 1,
// hands what is put off to the background thread, sorts, refreshes with the
// settings file rewritten in between, switches display modes and asks the
// plugin to stop while the background thread walks.
void MainThread(Run& run, double seconds) {
  const double start = NowMs();
  uint64_t iteration = 0;
  run.mainWatchArmed = true;
  while ((NowMs() - start) / 1000.0 < seconds) {
    ++run.mainBeat;
    PumpMessages();
    if (iteration++ % 20 == 0) {
      std::vector<std::wstring> folders = ListFolders(run.tree.tree);
      std::lock_guard<std::mutex> lock(run.foldersMutex);
      run.folders = std::move(folders);
    }
    const std::wstring folder = PickFolder(run, run.rng);
    if (iteration % 25 == 0) {
      WriteSettings(run, run.rng() % kUnloadVariant);
      Notify(run, kStateRefreshPressed, folder);
      ++run.figures.reloads;
      const bool shift = run.rng() % 2 == 0;
      hostsim::HoldKeys(shift, false, false);
      Notify(run, kStateReadNewDir, folder);
      hostsim::HoldKeys(false, false, false);
      if (shift) ++run.figures.modeSwitches;
    } else {
      Notify(run, run.rng() % 10 == 0 ? kStateRefreshPressed : kStateReadNewDir, folder);
    }
    const std::vector<ListedItem> items = ListFolder(folder);
    for (const auto& item : items) {
      const std::wstring path = folder + L"\\" + item.name;
      {
        WIN32_FILE_ATTRIBUTE_DATA data;
        const double start = NowMs();
        GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
        const uint64_t us = uint64_t((NowMs() - start) * 1000.0);
        if (us > run.figures.longestBareUs) run.figures.longestBareUs = us;
      }
      for (int field = 0; field < kFieldCount; ++field) {
        const int unit = run.rng() % 2 ? 0 : 4;
        if (Ask(run, path, field, kFlagDelayIfSlow, unit, true).rc == kResultDelayed) {
          std::lock_guard<std::mutex> lock(run.queueMutex);
          if (run.queue.size() > 1000) run.queue.pop_front();  // the host forgets what scrolled away
          run.queue.push_back({path, field, unit});
        }
      }
    }
    // The user moves on while the background thread walks: the host asks
    // the plugin to stop, now and then, so that some walks end cut short.
    if (run.backgroundInWalk && run.rng() % 10 == 0) {
      MainEnters(run, kCallStop);
      hostsim::Stop(run.host, folder);
      MainBack(run);
      ++run.figures.stops;
      ++run.figures.stopsDuringWalks;
    }
    if (run.rng() % 4 == 0) {
      // The user sorts by a column: every row without flag 1, on this thread.
      const int field = int(run.rng() % kFieldCount);
      MainEnters(run, kCallSort);
      run.host.api.getDefaultSortOrder(field);
      MainBack(run);
      ++run.figures.sorts;
      for (const auto& item : items) Ask(run, folder + L"\\" + item.name, field, 0, run.rng() % 2 ? 0 : 4, true);
    }
    if (run.rng() % 50 == 0) {
      MainEnters(run, kCallStop);
      hostsim::Stop(run.host, folder);
      MainBack(run);
      ++run.figures.stops;
    }
  }
  run.mainWatchArmed = false;
  run.figures.secondsRun = (NowMs() - start) / 1000.0;
}

// --- The end: unload while a walk runs -----------------------------------

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// How long the soak keeps the journal's lock once the unload call began.
constexpr DWORD kJournalHoldMs = 100;

// A walk of the deep folder writes its dates; once its first line is in
// the journal, the soak takes the journal's lock, as a second file manager
// window or the restore tool would, and the host's main window thread calls
// the unload. The walk cannot end while its next line waits for the lock,
// so the unload comes during it, and most often while a date write waits:
// the soak lets the lock go a moment after the unload call began.
void UnloadDuringAWalk(Run& run) {
  const int folders = BuildDeepTree(run.tree);
  WriteSettings(run, kUnloadVariant);
  Notify(run, kStateRefreshPressed, run.tree.tree);
  Notify(run, kStateReadNewDir, run.tree.tree);
  TakeCheckpoint(run, &Figures::unloadLedger);  // the baseline: the deep folder as made
  Progress(run);
  run.watchdogArmed = true;
  run.mainWatchArmed = true;

  const wintest::TreeSnapshot deepBefore = wintest::SnapshotTree(run.tree.deep);
  const uint64_t journalBefore = FileSize(run.journal);
  std::atomic<bool> walkDone{false};
  std::thread walker([&] {
    Ask(run, run.tree.deep, kFieldUpdateDirsOnly, 0, 0, false);
    walkDone = true;
  });
  while (!walkDone && FileSize(run.journal) <= journalBefore) {
    ++run.mainBeat;
    Progress(run);
    Sleep(1);
  }
  win::FileHandle journal(CreateFileW(run.journal.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  auto hold = std::make_unique<freshness::JournalLock>(journal.get(), freshness::kJournalLockAttempts);
  const double heldFrom = NowMs();
  const bool walking = hold->held && !walkDone;
  std::atomic<bool> unloading{false};
  std::thread releaser([&] {
    while (!unloading) Sleep(1);
    Sleep(kJournalHoldMs);
    hold.reset();
    run.figures.journalHeldMs = uint64_t(NowMs() - heldFrom);
  });
  MainEnters(run, kCallUnload);
  const double start = NowMs();
  unloading = true;
  run.host.api.pluginUnloading();
  run.figures.unloadMs = uint64_t(NowMs() - start);
  MainBack(run);
  releaser.join();
  journal.reset();
  Progress(run);
  const wintest::TreeSnapshot afterUnload = wintest::SnapshotTree(run.tree.deep);
  const std::string journalAfterUnload = wintest::ReadFileBytes(run.journal);
  while (!walkDone) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    ++run.mainBeat;
    PumpMessages();
  }
  walker.join();
  run.mainWatchArmed = false;
  Progress(run);
  run.figures.writtenAfterUnload = DatesChanged(afterUnload, wintest::SnapshotTree(run.tree.deep)) +
                                   (wintest::ReadFileBytes(run.journal) != journalAfterUnload ? 1 : 0);
  const size_t written = DatesChanged(deepBefore, afterUnload);
  run.figures.deepFolders = uint64_t(folders);
  run.figures.deepWrittenBeforeUnload = written;
  // During the walk: it had written dates before the unload, and left some
  // that it would have written.
  run.figures.unloadDuringWalk = walking && written > 0 && written < size_t(folders);
  FinishCheckpoints(run, &Figures::unloadLedger);
}

}  // namespace
}  // namespace soak

namespace soak {

int RunSoak(const Options& options) {
  static Figures figures;
  figures.seed = options.seed ? options.seed : uint32_t(GetTickCount64() * 2654435761u);
  g_figures = &figures;
  SetUnhandledExceptionFilter(&CrashFilter);
  patterns::LoadRegionalFormatSettings();

  Run run(options, figures);
  run.formats = patterns::UserFormatSettings();
  std::wstring work = options.workDir;
  if (work.empty()) {
    wchar_t temp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    work = std::wstring(temp, n);
  }
  while (!work.empty() && (work.back() == L'\\' || work.back() == L'/')) work.pop_back();
  const std::wstring root =
      work + L"\\kalimo-soak-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(Ticks());
  std::string error;
  if (!CreateDirectoryW(root.c_str(), nullptr) || !BuildTree(root, run.tree, error)) {
    Print("soak: " + (error.empty() ? "cannot make " + U8(root) : error) + "\n");
    return 2;
  }
  Print("soak: tree " + U8(run.tree.tree) + ", seed " + std::to_string(figures.seed) + "\n");
  const std::wstring dll = run.tree.plugin + L"\\KALIMO.dll";
  run.ini = run.tree.plugin + L"\\Kalimo.ini";
  run.journal = run.tree.plugin + L"\\Kalimo-dates.log";
  if (!CopyFileW(options.dll.c_str(), dll.c_str(), FALSE)) {
    Print("soak: cannot copy " + U8(options.dll) + "\n");
    return 2;
  }
  run.variantFiles = SettingsVariants();
  for (const auto& file : run.variantFiles)
    run.variants.push_back(TextsOf(config::LoadSettings(config::ParseIni(file)), run.formats));
  for (const auto& p : run.tree.stableItems) run.stablePaths.insert(p);
  const wintest::TreeSnapshot outsideBefore = wintest::SnapshotTree(run.tree.outside);
  const wintest::TreeSnapshot stableBefore = wintest::SnapshotTree(run.tree.stable);

  run.dll = dll;
  std::thread watchdog(Watchdog, std::ref(run));
  // Calibration first, then a fresh load for the soak itself.
  const bool started = [&] {
    const double calibrationStart = NowMs();
    if (!StartService(run)) return false;
    Progress(run);
    run.watchdogArmed = true;
    if (!Calibrate(run, error) || !LoadFresh(run, 0, error)) {
      Print("soak: " + error + "\n");
      return false;
    }
    run.watchdogArmed = false;  // starting the service takes its time
    figures.calibrationSeconds = (NowMs() - calibrationStart) / 1000.0;
    return StartService(run);
  }();
  if (started) {
    size_t answers = 0;
    for (const auto& [key, set] : run.stableTexts) answers += set.size();
    Print("soak: calibrated " + std::to_string(run.stableTexts.size()) + " cells of the stable items, " +
          std::to_string(answers) + " single-threaded answers\n");
    TakeCheckpoint(run, &Figures::ledger);  // the baseline of folder dates
    Progress(run);
    run.watchdogArmed = true;
    std::thread background(Background, std::ref(run), figures.seed + 1);
    std::thread changer(Changes, std::ref(run), figures.seed + 2);
    std::thread service(ServiceAndJournal, std::ref(run), options.seconds);
    MainThread(run, options.seconds);
    run.stopBackground = true;
    background.join();
    Progress(run);
    run.stopChanger = true;
    changer.join();
    run.stopService = true;
    service.join();
    Progress(run);
    FinishCheckpoints(run, &Figures::ledger);

    figures.outsideRewritten = DatesChanged(outsideBefore, wintest::SnapshotTree(run.tree.outside));
    figures.stableRewritten = DatesChanged(stableBefore, wintest::SnapshotTree(run.tree.stable));

    run.watchdogArmed = false;  // making the deep tree asks nothing
    const double unloadStart = NowMs();
    UnloadDuringAWalk(run);
    figures.unloadSeconds = (NowMs() - unloadStart) / 1000.0;
  }
  run.watchdogArmed = false;
  run.stopWatchdog = true;
  watchdog.join();
  hostsim::CloseHost(run.host);
  hostsim::UnloadPlugin(run.plugin);
  g_service = nullptr;
  if (run.stub) evstub::StopStub(*run.stub);

  if (started) PrintFigures(figures);
  if (!options.keep) testsupport::RemoveTree(root);
  if (!started) return 2;
  return Passed(figures) ? 0 : 1;
}

}  // namespace soak
