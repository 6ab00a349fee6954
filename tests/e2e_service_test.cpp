// The search-service client against the stand-in service: folder sizes
// through the built DLL under the host imitation, folder dates in-process,
// over a parent with sibling folders, one stand-in for the whole suite. Its
// sizes carry an offset and its answers come from the index it took at
// start, so a figure that matches came from the service, not from the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "KalimoProcs/process_elevation_win.h"
#include "freshness/item_probes.h"
#include "support/service_support.h"

namespace {

using namespace plugin;  // the host interface's numbers

using e2e::FindCell;
using e2e::kServiceSizeOffset;
using e2e::kSiblings;

constexpr double kNoValue = -1;            // the cell carries no number (field empty)
constexpr ULONGLONG kHostSize = 777;       // what the host passes along as its own size
// A budget no machine runs out of, for tests whose outcome must not depend
// on how fast the stand-in answers.
constexpr e2e::IniChange kLongBudget{u"Everything", u"EverythingTimeoutMs", u"60000"};

double Figure(int64_t bytes) { return double(bytes + kServiceSizeOffset); }
double ValueOf(const hostsim::Cell& cell) {
  const double v = e2e::CellValue(cell);
  return std::isnan(v) ? kNoValue : v;
}


// The reply codes of the traffic: "code=0x...." of each query and reply line.
std::vector<std::string> Codes(const std::string& traffic, const char* lineStart) {
  std::vector<std::string> out;
  for (size_t at = traffic.find(lineStart); at != std::string::npos; at = traffic.find(lineStart, at + 1)) {
    size_t code = traffic.find("code=", at);
    if (code != std::string::npos) out.push_back(traffic.substr(code + 5, 10));
  }
  return out;
}

class StandInService : public ::testing::Test {
 protected:
  static e2e::ServiceTree* tree;
  static evstub::StubProcess* stub;

  static void SetUpTestSuite() {
    tree = new e2e::ServiceTree;
    stub = new evstub::StubProcess;
    std::string error;
    EXPECT_TRUE(e2e::StartServiceStub(*stub, *tree, error)) << error;
  }
  static void TearDownTestSuite() {
    delete stub;  // stops it
    delete tree;
    stub = nullptr;
    tree = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(stub->window, nullptr) << "the stand-in is not running";
    ASSERT_TRUE(e2e::ResetStub(*stub));
  }

  // The default settings file with the service's sizes on, and more changes.
  static std::string Ini(const std::vector<e2e::IniChange>& more = {}) {
    std::vector<e2e::IniChange> changes{{u"Everything", u"UseEverythingSize", u"1"}};
    changes.insert(changes.end(), more.begin(), more.end());
    return e2e::DefaultIniWith(changes);
  }
  static hostsim::HostOptions SizeColumns() {
    hostsim::HostOptions options;
    options.fields = {kFieldESize, kFieldESizeDirect};
    return options;
  }
};

e2e::ServiceTree* StandInService::tree = nullptr;
evstub::StubProcess* StandInService::stub = nullptr;

TEST_F(StandInService, OnePanelQueryFillsEverySiblingUntilTheHostRefreshes) {
  e2e::PluginInstall install(Ini({kLongBudget}).c_str());
  e2e::LiveHost live(install, SizeColumns());
  e2e::Traffic traffic(*stub);

  hostsim::Notify(live.host, kStateReadNewDir, tree->parent);
  hostsim::Panel panel = hostsim::ShowPanel(live.host, tree->parent);
  for (const auto& s : kSiblings) {
    SCOPED_TRACE(hostsim::ToUtf8(s.name));
    for (int field : {kFieldESize, kFieldESizeDirect}) {
      const hostsim::Cell* cell = FindCell(panel, s.name, field);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(ValueOf(*cell), Figure(s.bytes));
    }
  }
  // The first cell asked: nothing known yet, so the window thread defers it.
  // (Later ones may find what the background thread fetched meanwhile.)
  EXPECT_EQ(FindCell(panel, L"alpha", kFieldESize)->firstResult, kResultDelayed);
  // A file's size is its own, never the service's.
  EXPECT_EQ(ValueOf(*FindCell(panel, L"note.txt", kFieldESize)), 5.0);
  EXPECT_EQ(traffic.Queries(), 1) << traffic.Since();
  EXPECT_EQ(traffic.Count("folder: parent:"), 1) << traffic.Since();

  // The reply carries the request's code; an elevated host asks with one
  // nobody can guess.
  const std::vector<std::string> asked = Codes(traffic.Since(), "query from="),
                                  replied = Codes(traffic.Since(), "reply 1/1");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(replied, asked);
  if (win::ProcessElevated()) {
    EXPECT_NE(asked[0], "0x4B414C4D");
  }

  // Drawn again: the window thread answers from what the panel query left.
  e2e::Traffic redraw(*stub);
  hostsim::Notify(live.host, kStateReadNewDir, tree->parent);
  panel = hostsim::ShowPanel(live.host, tree->parent);
  for (const auto& s : kSiblings) {
    SCOPED_TRACE(hostsim::ToUtf8(s.name));
    const hostsim::Cell* cell = FindCell(panel, s.name, kFieldESize);
    EXPECT_EQ(cell->firstResult, kResultFloat);
    EXPECT_EQ(ValueOf(*cell), Figure(s.bytes));
  }
  EXPECT_EQ(redraw.Queries(), 0) << redraw.Since();

  // The host's refresh forgets every size: one panel query again.
  e2e::Traffic refreshed(*stub);
  hostsim::Notify(live.host, kStateRefreshPressed, tree->parent);
  panel = hostsim::ShowPanel(live.host, tree->parent);
  EXPECT_EQ(FindCell(panel, L"alpha", kFieldESize)->firstResult, kResultDelayed);
  EXPECT_EQ(ValueOf(*FindCell(panel, L"alpha", kFieldESize)), Figure(1234));
  EXPECT_EQ(refreshed.Queries(), 1) << refreshed.Since();
}

// One host session per behaviour of the service: the quick path on the
// window thread ("ESizeDirect", flag 0), then the full path from a background
// thread for each sibling ("ESize", flag 0; beta with the host's own size).
enum Outcome {
  kFigure,    // the service's figure
  kFallBack,  // the host's own size when it passed one, else an empty field
  // The quick path has 50 ms whatever the settings: the figure when the
  // stand-in answered within them, the fallback when this machine was slower.
  kFigureIfPrompt,
  kAsQuick,  // what the quick path found, kept for this folder
};

struct ServiceCase {
  const char* name;
  std::vector<const wchar_t*> commands;  // to the stand-in before the session
  // Cases that end in a figure get a budget no machine runs out of, so that
  // their outcome never depends on its speed; the others keep the default
  // 300 ms, and their waits are measured.
  bool answers;
  Outcome quickGamma, alpha, beta, gamma;
  bool hang = false;  // the stand-in's window stops answering
  // The plugin runs in this process and takes the owner's integrity level
  // the stand-in claims (--owner-integrity); nothing may reach the stand-in.
  bool claimedOwner = false;
};

double Expected(Outcome o, int64_t bytes, double fallback, const hostsim::Cell& quick) {
  switch (o) {
    case kFigure:
      return Figure(bytes);
    case kFallBack:
      return fallback;
    case kFigureIfPrompt:
      return ValueOf(quick) == Figure(bytes) ? Figure(bytes) : fallback;
    case kAsQuick:
      return ValueOf(quick);
  }
  return fallback;
}

TEST_F(StandInService, FaultsOfTheServiceCostNoMoreThanTheBudgetAndTheColumnsFallBack) {
  const ServiceCase cases[] = {
      {"sound service", {}, true, kFigureIfPrompt, kFigure, kFigure, kFigure},
      {"reply inside the send", {L"reply-inside-send 1"}, true, kFigureIfPrompt, kFigure, kFigure, kFigure},
      {"two replies", {L"replies 2"}, true, kFigureIfPrompt, kFigure, kFigure, kFigure},
      // The size services read no sort code.
      {"wrong sort code", {L"fault wrong-sort"}, true, kFigureIfPrompt, kFigure, kFigure, kFigure},
      // Zeros after the records: what counts is the 8 MiB limit, which Wine
      // cannot carry between processes (tested in-process).
      {"1 MiB reply", {L"fault oversize=1048576"}, true, kFigureIfPrompt, kFigure, kFigure, kFigure},
      // Beta's entry in the panel reply is damaged; its own query is not.
      {"offset past the end, item 1", {L"fault offset-past-end=1"}, true, kFigureIfPrompt, kFigure, kFigure,
       kFigure},
      // The first item of every reply is damaged: alpha in the panel and in
      // its own query, gamma in the quick query; the rest comes from the panel.
      {"offset past the end, item 0", {L"fault offset-past-end=0"}, true, kFallBack, kFallBack, kFigure, kFigure},
      {"offset into the item table", {L"fault offset-into-table=0"}, true, kFallBack, kFallBack, kFigure, kFigure},
      {"name length past the end", {L"fault length-past-end=0"}, true, kFallBack, kFallBack, kFigure, kFigure},
      {"item count past the end", {L"fault count-past-end"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      {"19 bytes", {L"fault short"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      {"random bytes", {L"fault random"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      {"no reply", {L"no-reply 1"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      {"reply after 2 s", {L"delay 2000"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      {"folder sizes unknown", {L"unknown-folder-sizes 1"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      {"folder sizes not indexed", {L"no-folder-sizes 1"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      // The quick path asks the service only whether it indexes folder sizes.
      {"version 1.4.0", {L"version 1.4.0"}, false, kFigureIfPrompt, kFallBack, kFallBack, kAsQuick},
      {"database not loaded", {L"db-not-loaded 1"}, false, kFigureIfPrompt, kFallBack, kFallBack, kAsQuick},
      {"hung window", {}, false, kFallBack, kFallBack, kFallBack, kFallBack, true},
      // Names as long as a path can be are read, but none is the asked
      // folder (each lies below its true one); one unit more and they are
      // refused unread. Either way within the budget.
      {"names of 32,767 units", {L"fault long-names=32767"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      {"names of 32,768 units", {L"fault long-names=32768"}, false, kFallBack, kFallBack, kFallBack, kFallBack},
      // A twin before every folder, with a size of its own: only the folder
      // itself counts, not a name that the user's locale calls equal, and not
      // one in other letter case when the exact one is there.
      {"locale-equal twins", {L"fault locale-twins"}, true, kFigureIfPrompt, kFigure, kFigure, kFigure},
      {"case twins", {L"fault case-twins"}, true, kFigureIfPrompt, kFigure, kFigure, kFigure},
      // Wine runs everything elevated: a service owned below that is absent.
      {"owner at a lower integrity level", {L"owner-integrity 8192"}, false, kFallBack, kFallBack, kFallBack,
       kFallBack, false, true},
      {"owner at the same integrity level", {L"owner-integrity 12288"}, true, kFigureIfPrompt, kFigure, kFigure,
       kFigure, false, true},
  };
  e2e::WaitMeter quick("quick path on the window thread", 50);
  e2e::WaitMeter full("background thread", 300);
  for (const ServiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(e2e::ResetStub(*stub));
    for (const wchar_t* command : c.commands) ASSERT_TRUE(evstub::StubCommand(*stub, command));
    e2e::PluginInstall install((c.answers ? Ini({kLongBudget}) : Ini()).c_str());
    std::optional<e2e::ClaimedOwnerIntegrity> claimed;
    if (c.claimedOwner) claimed.emplace();
    e2e::LiveHost live = c.claimedOwner ? e2e::LiveHost(SizeColumns(), install.dir.path) : e2e::LiveHost(install, SizeColumns());
    e2e::Traffic traffic(*stub);
    if (c.hang) {
      ASSERT_TRUE(evstub::StubCommand(*stub, L"hang 600000"));  // ended below
    }

    const hostsim::Cell quickGamma = quick.Time(std::string(c.name) + ", gamma", [&] {
      return hostsim::AskCell(live.host, tree->Path(L"gamma"), kFieldESizeDirect, 0);
    });
    e2e::WaitMeter unmeasured("");
    e2e::WaitMeter& meter = c.answers ? unmeasured : full;
    const hostsim::Cell alpha = e2e::AskInBackground(live.host, tree->Path(L"alpha"), kFieldESize, 0, 0, meter, c.name);
    const hostsim::Cell beta = e2e::AskInBackground(live.host, tree->Path(L"beta"), kFieldESize,
                                                    kFlagPassThroughSize, kHostSize, meter, c.name);
    const hostsim::Cell gamma = e2e::AskInBackground(live.host, tree->Path(L"gamma"), kFieldESize, 0, 0, meter, c.name);

    const std::string seen = c.hang ? std::string() : traffic.Since();
    EXPECT_EQ(ValueOf(quickGamma), Expected(c.quickGamma, 0, kNoValue, quickGamma)) << seen;
    EXPECT_EQ(ValueOf(alpha), Expected(c.alpha, 1234, kNoValue, quickGamma)) << seen;
    EXPECT_EQ(ValueOf(beta), Expected(c.beta, 10, double(kHostSize), quickGamma)) << seen;
    EXPECT_EQ(ValueOf(gamma), Expected(c.gamma, 0, kNoValue, quickGamma)) << seen;
    if (c.claimedOwner && !c.answers) {
      EXPECT_EQ(traffic.Count("status wParam="), 0) << seen;
      EXPECT_EQ(traffic.Queries(), 0) << seen;
    }
    live.Unload();
    if (c.hang) {
      e2e::KillStub(*stub);
      std::string error;
      ASSERT_TRUE(e2e::StartServiceStub(*stub, *tree, error)) << error;
    }
  }
  // The longest waits are printed; the budget that ends them is checked on
  // a manual clock in the client's own tests.
  for (const e2e::WaitMeter* m : {&quick, &full}) m->Print();
}

// TEMP pointed at a folder of the test for as long as it lives.
struct TempVariable {
  wintest::TempDir dir;
  std::wstring saved;
  bool had = false;
  TempVariable() {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(L"TEMP", buf, 32768);
    had = n > 0 && n < 32768;
    if (had) saved.assign(buf, n);
    SetEnvironmentVariableW(L"TEMP", dir.path.c_str());
  }
  ~TempVariable() { SetEnvironmentVariableW(L"TEMP", had ? saved.c_str() : nullptr); }
  std::string Log() const { return wintest::ReadFileBytes(dir / L"Kalimo-Everything.log"); }
};

std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> out;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    out.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// "yyyy-mm-dd hh:nn:ss.zzz pid=N tid=N " and the message, or "" when the
// line is not of that form.
std::string MessageOf(const std::string& line, DWORD pid) {
  const char* shape = "dddd-dd-dd dd:dd:dd.ddd ";
  for (size_t i = 0; shape[i]; ++i) {
    if (i >= line.size()) return "";
    if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return "";
  }
  const std::string head = "pid=" + std::to_string(pid) + " tid=";
  if (line.compare(24, head.size(), head) != 0) return "";
  size_t at = 24 + head.size(), digits = at;
  while (at < line.size() && isdigit(static_cast<unsigned char>(line[at]))) ++at;
  if (at == digits || at >= line.size() || line[at] != ' ') return "";
  return line.substr(at + 1);
}

TEST_F(StandInService, WithTheLogOnItsFileHoldsEveryDecision) {
  TempVariable temp;
  const std::string parent = hostsim::ToUtf8(tree->parent);
  const std::string window = "0x" + everything::Hex16(uint64_t(reinterpret_cast<uintptr_t>(stub->window)));
  const std::wstring outside = tree->dir / L"outside";  // a folder the stand-in never indexed
  ASSERT_TRUE(wintest::MakeDir(outside));
  // Beta's entry in the panel reply is damaged, so that its own query answers.
  ASSERT_TRUE(evstub::StubCommand(*stub, L"fault offset-past-end=1"));
  // One call at a time: a line that would wait for another thread's is
  // dropped, so threads logging at once would lose lines.
  {
    e2e::PluginInstall install(Ini({kLongBudget, {u"Everything", u"EverythingDebugLog", u"1"}}).c_str());
    e2e::LiveHost live(install, SizeColumns());
    e2e::WaitMeter unmeasured("");
    hostsim::Notify(live.host, kStateReadNewDir, tree->parent);
    hostsim::AskCell(live.host, tree->Path(L"alpha"), kFieldESize, kFlagDelayIfSlow);
    e2e::AskInBackground(live.host, tree->Path(L"alpha"), kFieldESize, 0, 0, unmeasured);
    e2e::AskInBackground(live.host, tree->Path(L"beta"), kFieldESize, 0, 0, unmeasured);
    hostsim::AskCell(live.host, tree->Path(L"note.txt"), kFieldESize, kFlagDelayIfSlow);
    live.host.api.getDefaultSortOrder(kFieldAge);
    hostsim::AskCell(live.host, tree->parent, kFieldESize, 0);        // window thread, not cached
    hostsim::AskCell(live.host, tree->parent, kFieldESizeDirect, 0);  // window thread, quick path
    e2e::AskInBackground(live.host, outside, kFieldESize, kFlagPassThroughSize, kHostSize, unmeasured);
    hostsim::AskCell(live.host, tree->Path(L"missing"), kFieldESize, kFlagPassThroughSize, kHostSize);
    ASSERT_TRUE(evstub::StubCommand(*stub, L"db-not-loaded 1"));
    hostsim::Notify(live.host, kStateRefreshPressed, tree->parent);
    e2e::AskInBackground(live.host, tree->Path(L"alpha"), kFieldESize, 0, 0, unmeasured);
  }
  {
    e2e::PluginInstall install(Ini({{u"Everything", u"EverythingDebugLog", u"1"},
                                    {u"Everything", u"InstanceName", u"absent"}}).c_str());
    e2e::LiveHost live(install, SizeColumns());
    e2e::WaitMeter unmeasured("");
    e2e::AskInBackground(live.host, tree->Path(L"alpha"), kFieldESize, 0, 0, unmeasured);
  }

  const std::string log = temp.Log();
  std::vector<std::string> messages;
  for (const std::string& line : Lines(log)) {
    SCOPED_TRACE(line);
    messages.push_back(MessageOf(line, GetCurrentProcessId()));
    EXPECT_NE(messages.back(), "");
  }
  const std::string alpha = parent + "\\alpha", beta = parent + "\\beta";
  const std::string expected[] = {
      "logging enabled; class=EVERYTHING_TASKBAR_NOTIFICATION hwnd=" + window,
      "GetESizeValue: enter flags=1 unit=0 passthrough=False path=" + alpha,
      "ESize: deferred path=" + alpha,
      "GetESizeValue: enter flags=0 unit=0 passthrough=False path=" + alpha,
      "EvFolderSize: request=" + alpha,
      "EverythingReady: hwnd=" + window + " version=1.4.1 db=loaded",
      "EvFolderSizeIndexed=True",
      "ESize panel: 3/3 items path=" + parent + "\\",
      "GetESizeValue: folder unit=0 bytes=1001234 scaled=1.00123e+06 rc=3 path=" + alpha,
      "EvFolderSize: success bytes=1000010 canonical=" + beta,
      "GetESizeValue: file unit=0 bytes=5 scaled=5 rc=3 path=" + parent + "\\note.txt",
      "FirstDisplayDelay: armed by sort field=0",
      "ESize: cache miss on TC window thread path=" + parent,
      "EvFolderSize: Query2 failed; canonical=" + hostsim::ToUtf8(outside),
      "GetESizeValue: folder fallback unit=0 bytes=777 rc=3 path=" + hostsim::ToUtf8(outside),
      "GetESizeValue: attributes failed error=2 fallback=777 path=" + parent + "\\missing",
      "GetESizeValue: passthrough unit=0 bytes=777 scaled=777 rc=3 path=" + parent + "\\missing",
      "EverythingReady: hwnd=" + window + " version=1.4.1 db=not-loaded",
      "logging enabled; class=EVERYTHING_TASKBAR_NOTIFICATION_(absent) hwnd=0x0000000000000000",
      "EverythingReady: IPC window not found",
  };
  for (const std::string& e : expected) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), e), messages.end()) << e << "\nin\n" << log;
  }
  // The quick path's outcome depends on the stand-in answering within 50 ms.
  EXPECT_TRUE(std::count(messages.begin(), messages.end(), "ESizeDirect: indexed=True path=" + parent) +
                  std::count(messages.begin(), messages.end(), "ESizeDirect: indexed=False path=" + parent) ==
              1)
      << log;
}

TEST_F(StandInService, ANamedInstanceAnswersOnlyWhenTheSettingsNameIt) {
  evstub::StubProcess named;
  std::string error;
  ASSERT_TRUE(e2e::StartServiceStub(named, *tree, error, L"kalimo-e2e", 2 * kServiceSizeOffset)) << error;
  struct Case {
    const char16_t* instance;  // InstanceName; null: not in the file
    double alpha;
    int namedQueries, baseQueries;
  } cases[] = {
      {u"kalimo-e2e", double(1234 + 2 * kServiceSizeOffset), 1, 0},
      {nullptr, Figure(1234), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance ? "named" : "unnamed");
    std::vector<e2e::IniChange> changes{kLongBudget};
    if (c.instance) changes.push_back({u"Everything", u"InstanceName", c.instance});
    e2e::PluginInstall install(Ini(changes).c_str());
    e2e::LiveHost live(install, SizeColumns());
    e2e::Traffic toNamed(named), toBase(*stub);
    e2e::WaitMeter unmeasured("");
    const hostsim::Cell alpha = e2e::AskInBackground(live.host, tree->Path(L"alpha"), kFieldESize, 0, 0, unmeasured);
    EXPECT_EQ(ValueOf(alpha), c.alpha);
    EXPECT_EQ(toNamed.Queries(), c.namedQueries) << toNamed.Since();
    EXPECT_EQ(toBase.Queries(), c.baseQueries) << toBase.Since();
  }
}

// The newest date below each sibling, asked of the client in-process as the
// tree walk asks it, with the log on.
TEST_F(StandInService, FolderDatesComeFromTheIndexWithOnePanelQuery) {
  TempVariable temp;
  wintest::TempDir pluginDir;
  ASSERT_TRUE(wintest::WriteFileBytes(pluginDir / L"Kalimo.ini",
                                      Ini({kLongBudget, {u"Everything", u"EverythingDebugLog", u"1"}})));
  // Newer than anything the stand-in indexed: a walk would find it, the
  // service does not know it.
  ASSERT_TRUE(wintest::SetFileTicks(tree->Path(L"alpha\\a.bin"), 0, wintest::TicksAgo(60)));
  e2e::LiveHost live(hostsim::HostOptions{}, pluginDir.path);
  const daystamp::DayStamp alphaNewest = freshness::FileTimeToDayStamp(e2e::kDates[1].fileTime);
  const daystamp::DayStamp betaNewest = freshness::FileTimeToDayStamp(e2e::kDates[0].fileTime);
  const std::string parent = hostsim::ToUtf8(tree->parent) + "\\";

  struct Case {
    const char* name;
    const wchar_t* command;  // to the stand-in, after a refresh
    int queries;             // for the three siblings
    const char* traffic;     // in the traffic
    bool gammaDated = false;
    bool siblingsDated = true;  // alpha and beta
  } cases[] = {
      // One panel over the parent, newest first, answers alpha and beta;
      // gamma holds nothing, so its own query finds no date.
      {"sound service", L"fault none", 2, "search-flags=4 first=0 max=4096 request-flags=0x44 sort=14"},
      // A panel reply in another order cannot be trusted: each folder asks alone.
      {"wrong sort code", L"fault wrong-sort", 4, "search-flags=4 first=0 max=1 request-flags=0x44 sort=14"},
      // Every name 32,767 units long, each an item below its true one: the
      // panel still answers (and gamma now seems to hold an item of its own date).
      {"names of 32,767 units", L"fault long-names=32767", 1, "search-flags=4 first=0 max=4096", true},
      // One unit longer: the panel's items are refused, each folder asks
      // alone, and no single answer can be read either.
      {"names of 32,768 units", L"fault long-names=32768", 4, "search-flags=4 first=0 max=1 request-flags=0x44",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostsim::Notify(live.host, kStateRefreshPressed, tree->parent);
    ASSERT_TRUE(evstub::StubCommand(*stub, c.command));
    e2e::Traffic traffic(*stub);
    daystamp::DayStamp alpha = 0, beta = 0, gamma = 0;
    EXPECT_EQ(everything::EvFolderAge(wintest::U(tree->Path(L"alpha")), true, alpha), c.siblingsDated);
    EXPECT_EQ(everything::EvFolderAge(wintest::U(tree->Path(L"beta")), true, beta), c.siblingsDated);
    EXPECT_EQ(everything::EvFolderAge(wintest::U(tree->Path(L"gamma")), true, gamma), c.gammaDated);
    EXPECT_NEAR(alpha, c.siblingsDated ? alphaNewest : 0.0, 1e-8);
    EXPECT_NEAR(beta, c.siblingsDated ? betaNewest : 0.0, 1e-8);
    EXPECT_NEAR(gamma, c.gammaDated ? freshness::FileTimeToDayStamp(e2e::kDates[3].fileTime) : 0.0, 1e-8);
    EXPECT_EQ(traffic.Queries(), c.queries) << traffic.Since();
    EXPECT_NE(traffic.Since().find(c.traffic), std::string::npos) << traffic.Since();
  }
  const std::string log = temp.Log();
  for (const std::string& line : {"Age panel start: " + parent,
                                  "Age panel: pass=1 covered=2 items=8/8 path=" + parent,
                                  "Age single: " + parent + "gamma"}) {
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\nin\n" << log;
  }
}

// No stand-in of the service's own class runs in these tests.
TEST(ServiceDiscovery, TheTestBuildsInstanceAnswersOnlyWhileNoInstanceIsNamedAndTheServiceIsAbsent) {
  ASSERT_EQ(FindWindowW(L"EVERYTHING_TASKBAR_NOTIFICATION", nullptr), nullptr);
  e2e::ServiceTree tree;
  evstub::StubProcess testBuild;
  std::string error;
  ASSERT_TRUE(e2e::StartServiceStub(testBuild, tree, error, L"1.5a", 3 * kServiceSizeOffset)) << error;
  evstub::StubProcess service;  // started at the third step

  struct Case {
    const char* name;
    const char16_t* instance;  // InstanceName; null: not in the file
    bool startService;         // start a stand-in of the service's own class first
    double alpha;
    int testBuildQueries;
  } cases[] = {
      {"service absent", nullptr, false, double(1234 + 3 * kServiceSizeOffset), 1},
      {"another instance named", u"other", false, kNoValue, 0},
      {"service running", nullptr, true, Figure(1234), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.startService) {
      ASSERT_TRUE(e2e::StartServiceStub(service, tree, error)) << error;
    }
    std::vector<e2e::IniChange> changes{{u"Everything", u"UseEverythingSize", u"1"}, kLongBudget};
    if (c.instance) changes.push_back({u"Everything", u"InstanceName", c.instance});
    e2e::PluginInstall install(e2e::DefaultIniWith(changes).c_str());
    hostsim::HostOptions options;
    options.fields = {kFieldESize};
    e2e::LiveHost live(install, options);
    e2e::Traffic traffic(testBuild);
    e2e::WaitMeter unmeasured("");
    const hostsim::Cell alpha = e2e::AskInBackground(live.host, tree.Path(L"alpha"), kFieldESize, 0, 0, unmeasured);
    EXPECT_EQ(ValueOf(alpha), c.alpha);
    EXPECT_EQ(traffic.Queries(), c.testBuildQueries) << traffic.Since();
  }
}

}  // namespace
