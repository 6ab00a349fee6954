#include "support/service_support.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "behaviour.h"
#include "plugin/host_interface.h"

namespace e2e {

namespace {
constexpr int64_t kT0 = 133000000000000000;  // a day in 2022, in FILETIME ticks
// FILETIME ticks are 100 ns long, so 60 s is 600,000,000 of them.
constexpr int64_t kMinute = 600000000;

// The stand-in's run-time settings as the tests start it.
const wchar_t* const kStubDefaults[] = {
    L"version 1.4.1", L"db-not-loaded 0", L"no-folder-sizes 0", L"reply-inside-send 0", L"delay 0",
    L"no-reply 0",    L"replies 1",       L"fault none",        L"unknown-folder-sizes 0",
};
}  // namespace

// Newest first, one minute apart with no ties, so sorting by date has just one right order.
const ItemDate kDates[8] = {
    {L"beta\\c.bin", kT0 + 8 * kMinute},      {L"alpha\\sub\\b.bin", kT0 + 7 * kMinute},
    {L"note.txt", kT0 + 6 * kMinute},         {L"gamma", kT0 + 5 * kMinute},
    {L"alpha\\sub", kT0 + 4 * kMinute},       {L"beta", kT0 + 3 * kMinute},
    {L"alpha\\a.bin", kT0 + 2 * kMinute},     {L"alpha", kT0 + 1 * kMinute},
};


// Folders are listed before their contents, since each item is created in turn. The sizes add up
// to 1234 bytes under alpha (1000 + 234), 10 under beta and 1249 in the whole tree.
ServiceTree::ServiceTree() : parent(dir / L"parent") {
  const struct {
    const wchar_t* name;
    int bytes;  // -1: a folder
  } items[] = {{L"alpha", -1}, {L"alpha\\sub", -1}, {L"beta", -1},        {L"gamma", -1},
               {L"alpha\\a.bin", 1000}, {L"alpha\\sub\\b.bin", 234}, {L"beta\\c.bin", 10}, {L"note.txt", 5}};
  EXPECT_TRUE(wintest::MakeDir(parent));
  for (const auto& i : items) {
    if (i.bytes < 0)
      EXPECT_TRUE(wintest::MakeDir(Path(i.name)));
    else
      EXPECT_TRUE(wintest::WriteFileBytes(Path(i.name), std::string(size_t(i.bytes), 'x')));
  }
  // The dates are set in a second pass because creating a child changes its parent folder's
  // modification time.
  for (const ItemDate& d : kDates) EXPECT_TRUE(wintest::SetFileTicks(Path(d.name), 0, d.fileTime));
}

bool StartServiceStub(evstub::StubProcess& stub, const ServiceTree& tree, std::string& error,
                      const std::wstring& instance, int64_t sizeOffset) {
  return evstub::StartStub(stub, {tree.parent, L"--size-offset", std::to_wstring(sizeOffset)}, error, instance);
}

// Stops at the first command that fails, leaving the later settings as they were. The size offset
// goes back to kServiceSizeOffset, even if StartServiceStub was given another.
bool ResetStub(const evstub::StubProcess& stub) {
  for (const wchar_t* command : kStubDefaults)
    if (!evstub::StubCommand(stub, command)) return false;
  return evstub::StubCommand(stub, L"size-offset " + std::to_wstring(kServiceSizeOffset));
}

// True only when a process was held and could be terminated; StopStub runs either way.
bool KillStub(evstub::StubProcess& stub) {
  bool killed = false;
  if (stub.process) {
    killed = TerminateProcess(stub.process.get(), 1) != 0;
    WaitForSingleObject(stub.process.get(), 30000);
  }
  evstub::StopStub(stub);
  return killed;
}

Traffic::Traffic(const evstub::StubProcess& s) : stub(&s), mark(evstub::StubLog(s).size()) {}

std::string Traffic::Since() const {
  std::string log = evstub::StubLog(*stub);
  // With a mark of 120 and a log of 150 bytes, this returns the last 30. The comparison also keeps
  // substr from throwing if the log has become shorter than the mark.
  return mark < log.size() ? log.substr(mark) : std::string();
}

int Traffic::Count(const char* what) const {
  const std::string log = Since();
  int n = 0;
  // The search resumes one character on, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}

namespace {
// The level is stored as the property's handle value, and GetPropW returns null for a missing
// property. A claimed level of 0 therefore counts as no claim, and the platform is asked.
bool ClaimedOrRealOwnerIntegrity(uint64_t window, uint32_t& level) {
  const HANDLE claimed = GetPropW(reinterpret_cast<HWND>(uintptr_t(window)),
                                  reinterpret_cast<const wchar_t*>(evstub::kOwnerIntegrityProperty));
  if (!claimed) return everything::PlatformSystem().windowOwnerIntegrity(window, level);
  level = uint32_t(reinterpret_cast<uintptr_t>(claimed));
  return true;
}
}  // namespace

// Copies the platform's functions and replaces one, so the others behave as usual. The address of
// a member is handed over, so the object must stay in place until its destructor withdraws it.
ClaimedOwnerIntegrity::ClaimedOwnerIntegrity() : system(everything::PlatformSystem()) {
  system.windowOwnerIntegrity = &ClaimedOrRealOwnerIntegrity;
  everything::SetSystemForTesting(&system);
}

ClaimedOwnerIntegrity::~ClaimedOwnerIntegrity() { everything::SetSystemForTesting(nullptr); }

void WaitMeter::Print() const {
  if (budgetMs > 0)
    std::printf("longest wait, %s: %.1f ms, budget %.0f ms%s (%s)\n", what, longestMs, budgetMs,
                longestMs > budgetMs ? " (over it by the machine's slack)" : "", longestCall.c_str());
  else
    std::printf("longest wait, %s: %.1f ms (%s)\n", what, longestMs, longestCall.c_str());
}

hostsim::Cell AskInBackground(hostsim::Host& host, const std::wstring& path, int field, int flags,
                              ULONGLONG hostSize, WaitMeter& meter, const std::string& label) {
  hostsim::Cell cell;
  // Without a backslash in `path`, npos + 1 wraps to 0 and the whole path is used.
  const std::string call = label + ", " + hostsim::ToUtf8(path.substr(path.find_last_of(L'\\') + 1)) + " field " +
                           std::to_string(field) + " flags " + std::to_string(flags);
  // The immediate join makes capturing the locals by reference valid and has `cell` filled before
  // it is returned.
  std::thread([&] {
    cell = meter.Time(call, [&] { return hostsim::AskCell(host, path, field, flags, hostSize); });
  }).join();
  return cell;
}

// The number is parsed from the cell's text. Other result kinds give NaN, which fails any equality
// check.
double CellValue(const hostsim::Cell& cell) {
  if (cell.result != plugin::kResultFloat) return std::nan("");
  return std::wcstod(cell.text.c_str(), nullptr);
}

}  // namespace e2e
