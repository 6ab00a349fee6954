#pragma once
// End-to-end support for the search-service tests: a tree with sibling
// folders of known sizes and dates, the stand-in service over it (its traffic
// counted per test, its settings put back between tests) and a meter of how
// long host calls wait.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EverythingIPC/ev_system.h"
#include "evstub_process_win.h"
#include "support/e2e_support.h"

namespace e2e {

// What the stand-in adds to every folder size it reports, so that its
// figures never equal a sum of the files on disk.
inline constexpr int64_t kServiceSizeOffset = 1000000;

// dir\parent holds three sibling folders and a file:
//   alpha  a.bin (1000 bytes), sub\b.bin (234)  -> 1234 bytes
//   beta   c.bin (10)                            -> 10 bytes
//   gamma  nothing                               -> 0 bytes
//   note.txt (5)
// Every item has a write time of its own, one minute apart (kDates).
struct ServiceTree {
  wintest::TempDir dir;
  std::wstring parent;
  ServiceTree();
  std::wstring Path(const wchar_t* below) const { return parent + L"\\" + below; }
};

struct SiblingSize {
  const wchar_t* name;
  int64_t bytes;  // the files below it, as a walk would sum them
};
inline constexpr SiblingSize kSiblings[] = {{L"alpha", 1234}, {L"beta", 10}, {L"gamma", 0}};

struct ItemDate {
  const wchar_t* name;  // below the parent
  int64_t fileTime;     // UTC ticks
};
// Newest first; alpha's newest item is sub\b.bin, beta's is c.bin.
extern const ItemDate kDates[8];

bool StartServiceStub(evstub::StubProcess& stub, const ServiceTree& tree, std::string& error,
                      const std::wstring& instance = L"", int64_t sizeOffset = kServiceSizeOffset);

// Puts every run-time setting of the stand-in back to how StartServiceStub
// starts it with the default size offset.
bool ResetStub(const evstub::StubProcess& stub);

// Ends a stand-in at once, whatever it is doing (a hung window, a query it
// holds); false when it could not be terminated.
bool KillStub(evstub::StubProcess& stub);

// The stand-in's traffic from a mark on, and how often a text occurs in it.
struct Traffic {
  const evstub::StubProcess* stub;
  size_t mark;
  explicit Traffic(const evstub::StubProcess& s);
  std::string Since() const;
  int Count(const char* what) const;
  int Queries() const { return Count("query from="); }
};

// For as long as it lives, the plugin in this process takes a service
// window's owner to run at the integrity level that the stand-in claims
// (--owner-integrity), and asks the system only when it claims none. Wine runs
// every process at one level and can lower none, so a test of a service owned
// below the host can be made no other way. Made before the plugin starts.
struct ClaimedOwnerIntegrity {
  everything::EvSystem system;
  ClaimedOwnerIntegrity();
  ~ClaimedOwnerIntegrity();
  ClaimedOwnerIntegrity(const ClaimedOwnerIntegrity&) = delete;
  ClaimedOwnerIntegrity& operator=(const ClaimedOwnerIntegrity&) = delete;
};

// The longest a kind of host call waited; printed at the end of a test,
// beside the budget of that kind of call.
struct WaitMeter {
  explicit WaitMeter(const char* w, double budget = 0) : what(w), budgetMs(budget) {}
  const char* what;
  double budgetMs;
  double longestMs = 0;
  std::string longestCall;
  // Runs the call and notes how long it took.
  template <class Fn>
  auto Time(const std::string& call, Fn&& fn) {
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    auto result = fn();
    QueryPerformanceCounter(&t1);
    const double ms = double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(f.QuadPart);
    if (ms > longestMs) {
      longestMs = ms;
      longestCall = call;
    }
    return result;
  }
  void Print() const;
};

// A cell asked on a thread of its own that owns no host window, as the host's
// background thread asks.
// `label` names the call in the meter's report.
hostsim::Cell AskInBackground(hostsim::Host& host, const std::wstring& path, int field, int flags,
                              ULONGLONG hostSize, WaitMeter& meter, const std::string& label = "");

// The number a size cell carries (NaN when it carries none).
double CellValue(const hostsim::Cell& cell);

}  // namespace e2e
