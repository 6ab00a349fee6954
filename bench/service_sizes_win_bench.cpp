// The "ESize" column of a parent with 2,000 sibling folders, filled from the
// stand-in search service: how many queries the plugin sends and the time per
// cell, against what the column does for the same cell without the service
// (it reads the folder's attributes and, with no size from the host, shows
// nothing). Each cell is timed beside that one, in turn which goes first.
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
#include "size/size_column.h"
#include "plugin/entry_points.h"
#include "plugin/host_interface.h"

namespace {

constexpr int kSiblings = 2000;

int CountQueries(const std::string& log, size_t from) {
  int n = 0;
  for (size_t at = log.find("query from=", from); at != std::string::npos; at = log.find("query from=", at + 1)) ++n;
  return n;
}

// What the column does for a folder without the service: the same request
// with the service's sizes switched off.
int WithoutService(const std::u16string& path, char* buf, int length) {
  sizecol::SizeRequest r;
  r.path = path;
  r.buffer = buf;
  r.length = length;
  const sizecol::SizeProgress progress = sizecol::BeginSize(r);
  return progress.answered ? *progress.answered : sizecol::FinishSize(r, progress);
}

// A time per cell beside the column's without the service.
void TimeRow(const std::string& figure, const bench::Interleaved& t, const char* how) {
  bench::Row row;
  row.figure = figure;
  row.measured = bench::Duration(t.measured);
  row.baseline = "the column without the service " + bench::Duration(t.baseline) + how;
  row.ratio = t.ratio;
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

  alignas(8) char buf[2049], bare[2049];
  int wrong = 0, bareWrong = 0;
  // Each cell beside the column's answer without the service.
  auto fill = [&](const std::vector<int>& which, bench::Pairs& pairs) {
    for (int i : which) {
      const std::u16string path = wintest::U(folders[size_t(i)]);
      int rc = 0, bareRc = 0;
      bench::TimePair(
          pairs.measured.size(), [&] { bareRc = WithoutService(path, bare, sizeof bare); },
          [&] { rc = plugin::GetValueW(path.c_str(), plugin::kFieldESize, 0, buf, sizeof buf, 0); }, pairs);
      double value = 0;
      std::memcpy(&value, buf, sizeof value);
      if (rc != plugin::kResultFloat || value != double(100 + i)) ++wrong;
      if (bareRc != plugin::kResultFieldEmpty) ++bareWrong;
    }
  };
  std::vector<int> all(kSiblings);
  for (int i = 0; i < kSiblings; ++i) all[size_t(i)] = i;

  size_t mark = evstub::StubLog(stub).size();
  bench::Pairs firstFill;
  fill(all, firstFill);
  std::string log = evstub::StubLog(stub);
  const int queries = CountQueries(log, mark);
  int single = 0;
  for (size_t at = log.find("max=16 ", mark); at != std::string::npos; at = log.find("max=16 ", at + 1)) ++single;

  constexpr int kPasses = 3;
  bench::Pairs kept, alone;
  for (int pass = 0; pass < kPasses; ++pass) fill(own, kept);
  mark = evstub::StubLog(stub).size();
  for (int pass = 0; pass < kPasses; ++pass) fill(shared, alone);
  const int aloneQueries = CountQueries(evstub::StubLog(stub), mark);

  bench::Row queryRow;
  queryRow.figure = "\"ESize\" (7) of 2,000 sibling folders from the service: queries to fill the column";
  queryRow.measured = std::to_string(queries) + " (" + std::to_string(queries - single) + " panel)";
  queryRow.aimText = "<= 2 queries";
  queryRow.met = queries <= 2;
  if (wrong) queryRow.problem = std::to_string(wrong) + " wrong or missing sizes";
  bench::Print(queryRow);
  // The queries fall in a few cells of the first fill: its figure is the
  // mean over all of them, not a median of rounds.
  double spent = 0, without = 0;
  for (size_t i = 0; i < firstFill.measured.size(); ++i) {
    spent += firstFill.measured[i];
    without += firstFill.baseline[i];
  }
  const double n = double(firstFill.measured.size());
  TimeRow("\"ESize\" (7) from the service, first fill per cell, queries included",
          {spent / n, without / n, without > 0 ? spent / without : 0}, " (mean of the fill)");
  TimeRow("\"ESize\" (7) from the service, a size kept from the panel query", bench::RoundsOf(kept, 20), "");
  if (!shared.empty())
    TimeRow("\"ESize\" (7) from the service, a size whose table slot a sibling took", bench::RoundsOf(alone, 20), "");
  std::printf("  queries to fill the column: %d (%d panel, %d single); %d folders of %d share a result slot,\n"
              "  and asking them again %d times sent %d queries\n",
              queries, queries - single, single, int(shared.size()), kSiblings, kPasses, aloneQueries);
  std::printf("  wrong or missing sizes: %d; the column without the service answered otherwise than empty: %d\n",
              wrong, bareWrong);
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
