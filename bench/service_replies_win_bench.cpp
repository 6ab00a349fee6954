// The quick folder-size path of the host's window thread (budget 50 ms)
// against replies whose names are as long as a path can be (32,767 units):
//
//  - reading: the reply handed to the client in-process the moment it asks,
//    so that the figure is the client's own work after a reply arrived:
//    16 items with 32,767-unit names, and 16 items that share one name of
//    4 million units in an 8 MiB reply (refused unread), each against the
//    same path with a reply of 16 names of ordinary length;
//  - carried: the same path against the stand-in service in its own
//    process, 16 folders named alike whose names it makes 32,767 units long
//    (a reply of 1 MiB), beside the same 16 folders with their names as they
//    are. This shows what the system takes to carry a reply of 1 MiB from one
//    process to another; under Wine that alone passes the budget.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_system.h"
#include "EverythingIPC/ev_test_replies.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "evstub_process_win.h"

namespace {

constexpr int kItems = 16;
constexpr size_t kNameUnits = 32767;
constexpr double kBudgetMs = 50;
const std::u16string kAsked = u"C:\\p\\target";

// ---------------------------------------------------------------- reading

std::vector<uint8_t> g_reply;  // what the in-process service answers

// The platform's table, but the service is a window that answers at once.
bool Status(uint64_t, uint32_t, uint64_t, int64_t, uint32_t, int64_t& result) {
  result = 1;  // folder sizes are indexed
  return true;
}
uint64_t AWindow(text::TextView) { return 1; }
bool AnswerAtOnce(uint64_t, const everything::EvExchangeRequest&, bool, everything::EvReplyBuffer& reply) {
  reply.bytes = g_reply;
  reply.received = true;
  return true;
}
bool NotElevated() { return false; }

// 16 folders named like the asked one but below other folders: none is it.
std::vector<uint8_t> OrdinaryNames() {
  std::vector<everything::testing::ReplyItemSpec> items;
  for (int i = 0; i < kItems; ++i)
    items.push_back({u"C:\\p\\d" + text::Decimal(i) + u"\\target", 1000 - i});
  return everything::testing::BuildReply(items, everything::kSortSizeDescending, 0, 0x14);
}

// The same with every name 32,767 units long (each a deeper item).
std::vector<uint8_t> LongestNames() {
  std::vector<everything::testing::ReplyItemSpec> items;
  for (int i = 0; i < kItems; ++i) {
    std::u16string name = u"C:\\p\\d" + text::Decimal(i) + u"\\target\\";
    name.resize(kNameUnits, u'x');
    items.push_back({name, 1000 - i});
  }
  return everything::testing::BuildReply(items, everything::kSortSizeDescending, 0, 0x14);
}

// 16 items whose data offsets all point at one name that fills 8 MiB.
std::vector<uint8_t> OneHugeNameShared() {
  std::vector<uint8_t> b = everything::testing::ReplyHead(kItems, 0, 0x14, everything::kSortSizeDescending);
  const size_t data = b.size();
  const uint32_t units = uint32_t((everything::kReplyMaxBytes - data - 4 - 2 - 8) / 2);
  for (int i = 0; i < kItems; ++i) {
    everything::testing::Put32At(b, everything::testing::kReplyItemTable + 8 * size_t(i), everything::kItemFolder);
    everything::testing::Put32At(b, everything::testing::kReplyItemTable + 8 * size_t(i) + 4, uint32_t(data));
  }
  everything::testing::Append32(b, units);
  b.resize(b.size() + 2 * size_t(units), 'x');
  b.resize(b.size() + 2 + 8, 0);
  return b;
}

void ReadingRows() {
  everything::EvSystem system = everything::PlatformSystem();
  system.findWindow = &AWindow;
  system.sendMessage = &Status;
  system.exchange = &AnswerAtOnce;
  system.processElevated = &NotElevated;
  everything::SetSystemForTesting(&system);
  everything::EvStartModule();
  everything::EvConfigure(everything::EvSettings{300, 30000, {}});

  const std::vector<uint8_t> ordinary = OrdinaryNames();
  struct Case {
    const char* figure;
    std::vector<uint8_t> reply;
    int calls;
  } cases[] = {
      {"\"ESizeDirect\" (9) quick path, reading a reply of 16 items with 32,767-unit names", LongestNames(), 50},
      {"\"ESizeDirect\" (9) quick path, reading 16 items that share one 4-million-unit name (8 MiB)",
       OneHugeNameShared(), 50},
  };
  for (const Case& c : cases) {
    int answered = 0;
    auto pass = [&](const std::vector<uint8_t>& reply) {
      g_reply = reply;
      for (int i = 0; i < c.calls; ++i) {
        int64_t size = 0;
        answered += everything::EvFolderSizeQuick(kAsked, size);
      }
    };
    const bench::Interleaved r = bench::Interleave(9, c.calls, [&](int) { pass(ordinary); }, [&](int) { pass(c.reply); });
    bench::Row row;
    row.figure = c.figure;
    row.measured = bench::Duration(r.measured);
    row.baseline = bench::Duration(r.baseline) + " (16 names of ordinary length)";
    row.ratio = r.ratio;
    row.aimText = bench::Format("<= %.0f ms", kBudgetMs);
    row.met = r.measured <= kBudgetMs * 1e6;
    if (answered) row.problem = "a name that is not the asked folder answered";
    bench::Print(row);
  }
  everything::EvEndModule();
  everything::SetSystemForTesting(nullptr);
}

// ---------------------------------------------------------------- carried

// One quick request through the named stand-in, on a client started for it,
// so that no cached size and no back-off after a slow call answers instead.
double AskQuickMs(const std::u16string& instance, const std::u16string& folder) {
  everything::EvStartModule();
  everything::EvConfigure(everything::EvSettings{300, 30000, instance});
  int64_t size = 0;
  const double ns = bench::TimeNs([&] { everything::EvFolderSizeQuick(folder, size); });
  everything::EvEndModule();
  return ns / 1e6;
}

int CarriedRow() {
  wintest::TempDir tree;
  const std::wstring parent = tree / L"parent";
  wintest::MakeDir(parent);
  for (int i = 0; i < kItems; ++i) {
    const std::wstring below = i == 0 ? parent : parent + L"\\d" + std::to_wstring(i);
    wintest::MakeDir(below);
    wintest::MakeDir(below + L"\\target");
    wintest::WriteFileBytes(below + L"\\target\\data.bin", std::string(size_t(100 + i), 'x'));
  }
  struct Service {
    const wchar_t* instance;
    std::wstring fault;
    evstub::StubProcess stub;
  } services[] = {
      {L"kalimo-bench-long", L"long-names=" + std::to_wstring(kNameUnits), {}},
      {L"kalimo-bench-plain", L"none", {}},
  };
  for (Service& s : services) {
    std::string error;
    if (!evstub::StartStub(s.stub, {parent, L"--fault", s.fault}, error, s.instance)) {
      std::printf("cannot start the stand-in service: %s\n", error.c_str());
      return 1;
    }
  }
  const std::u16string folder = wintest::U(parent + L"\\target");
  const std::u16string longNames = wintest::U(services[0].instance), plain = wintest::U(services[1].instance);
  AskQuickMs(plain, folder);  // the first exchange of the process pays for more than the reply
  std::vector<double> longMs, plainMs, ratios;
  for (int r = 0; r < 11; ++r) {
    const double before = AskQuickMs(plain, folder), work = AskQuickMs(longNames, folder),
                 after = AskQuickMs(plain, folder);
    longMs.push_back(work);
    plainMs.push_back((before + after) / 2);
    ratios.push_back(work * 2 / (before + after));
  }
  bench::Row row;
  row.figure = "\"ESizeDirect\" (9) quick path, the 32,767-unit names carried from the stand-in's process (1 MiB)";
  row.measured = bench::Format("%.1f ms", bench::Median(longMs));
  row.baseline = bench::Format("%.1f ms (the names as they are)", bench::Median(plainMs));
  row.ratio = bench::Median(ratios);
  row.noAim = true;
  bench::Print(row);
  std::printf("carried: long names median %.1f ms, longest %.1f ms; names as they are: median %.1f ms, longest "
              "%.1f ms\n",
              bench::Median(longMs), *std::max_element(longMs.begin(), longMs.end()), bench::Median(plainMs),
              *std::max_element(plainMs.begin(), plainMs.end()));
  for (Service& s : services) evstub::StopStub(s.stub);
  return 0;
}

}  // namespace

int main() {
  ReadingRows();
  return CarriedRow();
}
