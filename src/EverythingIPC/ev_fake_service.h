#pragma once
// A scripted search service for the client's tests: it stands in for the
// system table, answers status messages and queries from plain fields, spends
// time on the manual clock instead of waiting, and records what it was asked.
// FakeServiceTest starts the client module around each test.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "EverythingIPC/ev_system.h"
#include "EverythingIPC/ev_test_gate.h"
#include "EverythingIPC/ev_test_replies.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/time_source.h"

namespace everything::testing {

struct SeenQuery {
  EvExchangeRequest request;
  bool sentOnly = false;
  uint32_t remainingMs = 0;  // the budget the exchange started with
};

struct FakeService {
  std::map<text::Text, uint64_t> windows{{kServiceClass, 0x1234}};  // class -> window
  int32_t major = 1, minor = 4, revision = 1;
  bool dbLoaded = true;
  bool sizesIndexed = true;
  bool statusAnswers = true;   // false: every status message times out
  uint64_t queryCostMs = 1;    // time the service takes to answer a query
  uint64_t handOverMs = 0;     // then the clock moves this much more, budget or not, as the reply is taken
  // The reply to a query; an empty one is never sent (the exchange waits out its budget).
  std::function<std::vector<uint8_t>(const EvQuerySpec&)> answer;
  std::function<void()> duringQuery;  // runs while the service handles a query

  std::map<text::Text, text::Text> finalPaths;  // open name -> final path
  std::map<text::Text, int> driveTypes;         // root -> type; fixed otherwise
  bool elevated = false;
  bool ownLevelKnown = true;
  uint32_t ownLevel = 0x3000;
  std::map<uint64_t, uint32_t> ownerLevels;  // window -> its owner's integrity level; unknown when absent
  bool randomWorks = true;
  uint32_t randomValue = 0x5EC2E7u;
  std::function<void()> onSleep;
  text::Text temp = u"C:\\Temp";
  std::function<void()> duringAppend;

  std::vector<SeenQuery> queries;
  std::vector<std::pair<uint64_t, int64_t>> statusMessages;  // (wParam, lParam)
  int windowLookups = 0;
  int finalPathCalls = 0;
  int sleeps = 0;
  std::vector<std::string> lines;
  std::vector<text::Text> logPaths;
  uint64_t logMaxBytes = 0;

  std::vector<text::Text> QueryTexts() const {
    std::vector<text::Text> out;
    for (const auto& q : queries) out.push_back(q.request.query.search);
    return out;
  }
  size_t Traffic() const { return queries.size() + statusMessages.size(); }
};

inline FakeService& Fake() {
  static FakeService fake;
  return fake;
}

namespace fake {

inline bool Known(uint64_t window) {
  for (const auto& [cls, w] : Fake().windows)
    if (w == window) return true;
  return false;
}

inline void Start() {}
inline uint64_t FindWindow(text::TextView cls) {
  ++Fake().windowLookups;
  auto it = Fake().windows.find(text::Text(cls));
  return it == Fake().windows.end() ? 0 : it->second;
}

inline bool SendMessage(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                        int64_t& result) {
  FakeService& f = Fake();
  EXPECT_TRUE(Known(window));
  EXPECT_EQ(message, kMsgServiceStatus);
  EXPECT_GT(timeoutMs, 0u);
  f.statusMessages.push_back({wParam, lParam});
  if (!f.statusAnswers) {
    timesource::ManualClock::Advance(timeoutMs);
    return false;
  }
  switch (wParam) {
    case 0: result = f.major; break;
    case 1: result = f.minor; break;
    case 2: result = f.revision; break;
    case 401: result = f.dbLoaded; break;
    case 411: result = (lParam == 2 && f.sizesIndexed) ? 1 : 0; break;
    default: result = 0;
  }
  return true;
}

inline bool Exchange(uint64_t window, const EvExchangeRequest& request, bool sentOnly, EvReplyBuffer& reply) {
  FakeService& f = Fake();
  EXPECT_TRUE(Known(window));
  f.queries.push_back({request, sentOnly, EvRemainingMs()});
  reply.received = false;
  reply.bytes.clear();
  if (f.duringQuery) f.duringQuery();
  const uint32_t budget = EvRemainingMs();
  std::vector<uint8_t> bytes = f.answer ? f.answer(request.query) : std::vector<uint8_t>();
  if (bytes.empty() || f.queryCostMs >= budget) {
    // No reply within the budget: the wait runs to the deadline.
    timesource::ManualClock::Advance(EvRemainingMs());
    if (sentOnly) EvTimedOut() = true;
    return false;
  }
  timesource::ManualClock::Advance(f.queryCostMs);
  reply.bytes = std::move(bytes);
  reply.received = true;
  timesource::ManualClock::Advance(f.handOverMs);
  return reply.bytes.size() >= kReplyMinBytes;
}

inline text::Text FinalPath(text::TextView name) {
  ++Fake().finalPathCalls;
  auto it = Fake().finalPaths.find(text::Text(name));
  return it == Fake().finalPaths.end() ? text::Text() : it->second;
}
inline int DriveType(text::TextView root) {
  auto it = Fake().driveTypes.find(text::Text(root));
  return it == Fake().driveTypes.end() ? kDriveFixed : it->second;
}
// UTC taken as local time; like the system's, no date past 9999-12-31.
inline bool FileTimeToDayStamp(int64_t fileTime, daystamp::DayStamp& out) {
  const double day = double(fileTime) / 864000000000.0 - 109205.0;
  if (fileTime < 0 || day >= 2958466.0) return false;
  out = day;
  return true;
}
inline void SleepOneMs() {
  ++Fake().sleeps;
  timesource::ManualClock::Advance(1);
  if (Fake().onSleep) Fake().onSleep();
}
inline bool ProcessElevated() { return Fake().elevated; }
inline bool RandomCode(uint32_t& code) {
  code = Fake().randomValue;
  return Fake().randomWorks;
}
inline text::Text TempDirectory() { return Fake().temp; }
inline void AppendFile(text::TextView path, std::string_view bytes, uint64_t maxBytes) {
  if (Fake().duringAppend) Fake().duringAppend();
  Fake().logMaxBytes = maxBytes;
  Fake().logPaths.emplace_back(path);
  Fake().lines.emplace_back(bytes);
}
inline uint32_t ProcessId() { return 4242; }
inline uint32_t ThreadId() { return 5120; }
inline bool ProcessIntegrity(uint32_t& level) {
  level = Fake().ownLevel;
  return Fake().ownLevelKnown;
}
inline bool WindowOwnerIntegrity(uint64_t window, uint32_t& level) {
  auto it = Fake().ownerLevels.find(window);
  if (it == Fake().ownerLevels.end()) return false;
  level = it->second;
  return true;
}

inline const EvSystem kSystem{&Start,      &FindWindow,         &SendMessage, &Exchange,        &FinalPath,
                              &DriveType,  &FileTimeToDayStamp, &SleepOneMs,  &ProcessElevated, &RandomCode,
                              &TempDirectory, &AppendFile,      &ProcessId,   &ThreadId,
                              &ProcessIntegrity, &WindowOwnerIntegrity};

}  // namespace fake

// Each test: a fresh fake, the manual clock, the client module started with
// the default settings, and everything undone afterwards.
class FakeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake() = FakeService{};
    timesource::ManualClock::ticks = 1000000;
    timesource::ManualClock::Use();
    SetSystemForTesting(&fake::kSystem);
    EvStartModule();
    EvConfigure(EvSettings{});
    EvDeadline() = 0;
    EvTimedOut() = false;
  }
  void TearDown() override {
    EvEndModule();
    SetSystemForTesting(nullptr);
    timesource::SetForTesting(nullptr);
    EvDeadline() = 0;
    EvTimedOut() = false;
  }
  static uint64_t Now() { return timesource::ManualClock::ticks; }
  static void Configure(int timeoutMs, int ttlMs = 30000, text::Text instance = {}) {
    EvConfigure(EvSettings{timeoutMs, ttlMs, std::move(instance)});
  }
  static void LogOn() {
    EvSetDebugLog(true);
    Fake().lines.clear();
  }
};

// The log lines' messages, without the time and process fields.
inline std::vector<std::string> Messages() {
  std::vector<std::string> out;
  for (const std::string& line : Fake().lines) {
    size_t at = line.find(" tid=5120 ");
    out.push_back(at == std::string::npos ? line : line.substr(at + 10, line.size() - at - 12));
  }
  return out;
}

}  // namespace everything::testing
