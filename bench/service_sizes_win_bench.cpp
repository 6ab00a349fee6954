// The "ESize" column of a parent with 2,000 sibling folders, filled from the
// stand-in search service: how many queries the plugin sends and the time per
// cell, against the plugin's own walk of each folder (ScanDirTree at its
// default depth and budget, without the service) and a bare listing of it.
// The plugin runs in-process; each cell is asked as the host's background
// thread asks it (flag 0, a thread that owns no host window).
// The budget is a minute, so that a slow machine changes the times but never
// the number of queries.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <cstdio>
#include <string>
#include <vector>

#include "EverythingIPC/ev_cache.h"
#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "evstub_process_win.h"
#include "freshness/dir_scan.h"
#include "plugin/entry_points.h"
#include "plugin/host_interface.h"

namespace {

constexpr int kSiblings = 2000;

int CountQueries(const std::string& log, size_t from) {
  int n = 0;
  for (size_t at = log.find("query from=", from); at != std::string::npos; at = log.find("query from=", at + 1)) ++n;
  return n;
}

// The fastest of `repeats` runs of `op`, in nanoseconds.
double BestOf(int repeats, const std::function<void()>& op) {
  double best = 0;
  for (int r = 0; r < repeats; ++r) {
    const double t = bench::TimeNs(op);
    if (r == 0 || t < best) best = t;
  }
  return best;
}

// A time per cell beside the walk's, without an aim of its own.
void TimeRow(const std::string& figure, double ns, double walkNs) {
  bench::Row row;
  row.figure = figure;
  row.measured = bench::Duration(ns);
  row.baseline = bench::Duration(walkNs) + " (walk)";
  row.ratio = walkNs > 0 ? ns / walkNs : -1;
  row.noAim = true;
  bench::Print(row);
}

}  // namespace

int main() {
  wintest::TempDir pluginDir, tree;
  const std::wstring parent = tree / L"parent";
  wintest::MakeDir(parent);
  std::vector<std::wstring> folders;
  for (int i = 0; i < kSiblings; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"folder %04d", i);
    folders.push_back(parent + L"\\" + name);
    wintest::MakeDir(folders.back());
    wintest::WriteFileBytes(folders.back() + L"\\data.bin", std::string(size_t(100 + i), 'x'));
  }
  evstub::StubProcess stub;
  std::string error;
  if (!evstub::StartStub(stub, {parent}, error)) {
    std::printf("cannot start the stand-in service: %s\n", error.c_str());
    return 1;
  }
  wintest::WriteFileBytes(pluginDir / L"Kalimo.ini",
                          "[Everything]\r\nUseEverythingSize=1\r\nEverythingTimeoutMs=60000\r\n");
  plugin::StartUp(pluginDir.Dir());

  // Sizes are kept in 16,384 slots chosen by a hash of the path, one key per
  // slot: of siblings that share a slot, only the last one stored keeps its
  // panel answer; the others are asked for alone, every time.
  std::vector<uint32_t> slots;
  for (const std::wstring& f : folders) slots.push_back(everything::EvPathHash(wintest::U(f)));
  std::vector<int> own, shared;  // indices of folders with a slot of their own, and the others
  for (int i = 0; i < kSiblings; ++i)
    (std::count(slots.begin(), slots.end(), slots[size_t(i)]) == 1 ? own : shared).push_back(i);

  alignas(8) char buf[2049];
  int wrong = 0;
  auto fill = [&](const std::vector<int>& which) {
    for (int i : which) {
      const std::u16string path = wintest::U(folders[size_t(i)]);
      const int rc = plugin::GetValueW(path.c_str(), plugin::kFieldESize, 0, buf, sizeof buf, 0);
      double value = 0;
      std::memcpy(&value, buf, sizeof value);
      if (rc != plugin::kResultFloat || value != double(100 + i)) ++wrong;
    }
  };
  std::vector<int> all(kSiblings);
  for (int i = 0; i < kSiblings; ++i) all[size_t(i)] = i;

  size_t mark = evstub::StubLog(stub).size();
  const double first = bench::TimeNs([&] { fill(all); }) / kSiblings;
  std::string log = evstub::StubLog(stub);
  const int queries = CountQueries(log, mark);
  int single = 0;
  for (size_t at = log.find("max=16 ", mark); at != std::string::npos; at = log.find("max=16 ", at + 1)) ++single;

  const double cached = BestOf(3, [&] { fill(own); }) / double(own.size());
  mark = evstub::StubLog(stub).size();
  const double alone = shared.empty() ? 0 : BestOf(1, [&] { fill(shared); }) / double(shared.size());
  const int aloneQueries = CountQueries(evstub::StubLog(stub), mark);

  // The plugin's own walk of each folder, as the freshness columns run it by
  // default: one level, 1,500 entries, no service. The first walk brings the
  // folder dates in line; the measured ones write nothing.
  freshness::ScanContext context;
  auto walkAll = [&] {
    for (const std::wstring& f : folders) {
      int budget = 1500, status = 0;
      daystamp::DayStamp date = 0;
      freshness::ScanDirTree(wintest::U(f), 1, budget, 2, date, status, false, context);
    }
  };
  walkAll();
  const double walk = BestOf(3, walkAll) / kSiblings;
  // What that walk reads per folder: its listing.
  const double listing = BestOf(3, [&] {
    for (const std::wstring& f : folders) {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW((f + L"\\*").c_str(), &fd);
      if (h == INVALID_HANDLE_VALUE) continue;
      while (FindNextFileW(h, &fd)) {
      }
      FindClose(h);
    }
  }) / kSiblings;

  bench::Row queryRow;
  queryRow.figure = "\"ESize\" (7) of 2,000 sibling folders from the service: queries to fill the column";
  queryRow.measured = std::to_string(queries) + " (" + std::to_string(queries - single) + " panel)";
  queryRow.aimText = "<= 2 queries";
  queryRow.met = queries <= 2;
  if (wrong) queryRow.problem = std::to_string(wrong) + " wrong or missing sizes";
  bench::Print(queryRow);
  TimeRow("\"ESize\" (7) from the service, first fill per cell, queries included", first, walk);
  TimeRow("\"ESize\" (7) from the service, a size kept from the panel query", cached, walk);
  if (!shared.empty()) TimeRow("\"ESize\" (7) from the service, a size whose table slot a sibling took", alone, walk);
  std::printf("per folder: the plugin's walk (ScanDirTree, depth 1) %s, a bare listing %s\n",
              bench::Duration(walk).c_str(), bench::Duration(listing).c_str());
  std::printf("  queries to fill the column: %d (%d panel, %d single); %d folders of %d share a result slot,\n"
              "  and asking them again sent %d queries\n",
              queries, queries - single, single, int(shared.size()), kSiblings, aloneQueries);
  std::printf("  wrong or missing sizes: %d\n", wrong);
  // How many share a slot depends on the parent's path: the same names below
  // parents whose names differ only in a number, as the scratch folders here.
  std::vector<int> sharing;
  std::mt19937 random(12345);
  for (int run = 0; run < 200; ++run) {
    const std::u16string base = wintest::U(tree.path.parent_path().wstring()) + u"\\kalimo-test-" +
                                wintest::U(std::to_wstring(random())) + u"-0\\parent\\";
    std::vector<uint32_t> h;
    for (const std::wstring& f : folders) h.push_back(everything::EvPathHash(base + wintest::U(f.substr(parent.size() + 1))));
    int n = 0;
    for (uint32_t x : h) n += std::count(h.begin(), h.end(), x) > 1;
    sharing.push_back(n);
  }
  std::sort(sharing.begin(), sharing.end());
  std::printf("  folders sharing a slot below 200 other parents of this shape: least %d, median %d, most %d\n",
              sharing.front(), sharing[sharing.size() / 2], sharing.back());

  plugin::PluginUnloading();
  plugin::ShutDown();
  evstub::StopStub(stub);
  return 0;
}
