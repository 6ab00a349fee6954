// The exchange with a real service window: a window of the service's class
// on a thread of its own, answering as each test scripts it. The tick count
// stands still unless the service moves it, so every time-out is decided by
// the test; the budget is a minute, so that the system waits, which take it
// as their real time-out, never end first on a slow machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_services.h"
#include "EverythingIPC/ev_test_gate.h"
#include "EverythingIPC/ev_test_replies.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"

namespace everything {
namespace {

std::atomic<uint64_t> g_ticks{1000000};
uint64_t TestTicks() { return g_ticks.load(); }
daystamp::DayStamp TestNow() { return 45000.0; }
const timesource::Source kClock{&TestNow, &TestTicks};

constexpr UINT kRunAfterQuery = WM_APP + 1;
constexpr int kBudget = 60000;

// What the service saw and did; touched by the service thread while the
// client waits in an exchange, read by the test after it.
struct ServiceScript {
  // Inside the service's handling of the query, and after it returned.
  std::function<void(HWND replyWindow, uint32_t replyCode)> duringQuery, afterQuery;
  LRESULT queryResult = 1;
  std::atomic<int> queries{0};
  std::vector<uint8_t> lastRecord;
  HWND lastReplyWindow = nullptr;
};

ServiceScript* g_script = nullptr;
HWND g_serviceWindow = nullptr;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

LRESULT CALLBACK ServiceProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  ServiceScript& s = *g_script;
  switch (msg) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (cds->dwData != kCopyDataQuery) return 0;
      const auto* bytes = static_cast<const uint8_t*>(cds->lpData);
      s.lastRecord.assign(bytes, bytes + cds->cbData);
      s.lastReplyWindow = reinterpret_cast<HWND>(wParam);
      ++s.queries;
      if (s.duringQuery) s.duringQuery(s.lastReplyWindow, Get32(s.lastRecord, 4));
      PostMessageW(w, kRunAfterQuery, 0, 0);
      return s.queryResult;
    }
    case kRunAfterQuery:
      if (s.afterQuery) s.afterQuery(s.lastReplyWindow, Get32(s.lastRecord, 4));
      return 0;
    case WM_USER:  // status: 1.4.1 with its database loaded
      return wParam == 0 ? 1 : wParam == 1 ? 4 : wParam == 2 ? 1 : wParam == 401 ? 1 : 0;
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wParam, lParam);
}

// A reply as the service sends it; the reply window's answer (1: accepted).
LRESULT SendReply(HWND to, uint64_t code, const std::vector<uint8_t>& bytes) {
  COPYDATASTRUCT cds{};
  cds.dwData = code;
  cds.cbData = DWORD(bytes.size());
  cds.lpData = const_cast<uint8_t*>(bytes.data());
  return SendMessageW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(g_serviceWindow), reinterpret_cast<LPARAM>(&cds));
}

// Moves the clock, then wakes the waiting client with a harmless sent message.
void AdvanceAndWake(HWND replyWindow, uint64_t ms) {
  g_ticks += ms;
  SendMessageW(replyWindow, WM_NULL, 0, 0);
}

const std::vector<uint8_t> kReply = testing::BuildDateReply({0x01D9000000000000});

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &script_;
    timesource::SetForTesting(&kClock);
    SetSystemForTesting(nullptr);
    EvStartModule();
    instance_ = u"kalimo-test-" + text::Decimal(GetCurrentProcessId());
    EvConfigure(EvSettings{kBudget, 30000, instance_});
    testing::Gate ready;
    service_ = std::jthread([&] {
      const std::wstring cls(reinterpret_cast<const wchar_t*>(InstanceClass(instance_).c_str()));
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &ServiceProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = cls.c_str();
      RegisterClassExW(&wc);
      g_serviceWindow = CreateWindowExW(0, cls.c_str(), L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                        wc.hInstance, nullptr);
      ready.Open();
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      UnregisterClassW(cls.c_str(), wc.hInstance);
    });
    ready.Wait();
    ASSERT_NE(g_serviceWindow, nullptr);
    state_ = CurrentState();
    EvDeadline() = 0;
    EvTimedOut() = false;
  }
  void TearDown() override {
    PostMessageW(g_serviceWindow, WM_CLOSE, 0, 0);
    service_.join();
    g_serviceWindow = nullptr;
    state_.reset();
    EvEndModule();
    SetSystemForTesting(nullptr);
    timesource::SetForTesting(nullptr);
    EvDeadline() = 0;
  }
  bool Query(bool sentOnly) {
    std::lock_guard lock(state_->busyLock);
    return EvQuery(*state_, query_, sentOnly);
  }

  ServiceScript script_;
  text::Text instance_;
  std::jthread service_;
  std::shared_ptr<EvState> state_;
  EvQuerySpec query_{u"\"C:\\x\\\"", kSearchMatchPath, kRequestDateModified, kSortDateModifiedDescending, 1};
};

TEST_F(ExchangeTest, ReplyDuringTheSendOrDuringTheWait) {
  for (bool sentOnly : {false, true}) {
    for (bool inside : {true, false}) {
      SCOPED_TRACE(std::string(sentOnly ? "sent-only" : "normal") + (inside ? ", inside the send" : ", after it"));
      // The service's send returns after the client took the reply, and the
      // client may be done before that: the answer is handed over, not read.
      std::promise<LRESULT> accepted;
      auto reply = [&](HWND to, uint32_t code) { accepted.set_value(SendReply(to, code, kReply)); };
      script_.duringQuery = inside ? std::function<void(HWND, uint32_t)>(reply) : nullptr;
      script_.afterQuery = inside ? nullptr : std::function<void(HWND, uint32_t)>(reply);
      const uint64_t start = g_ticks;
      std::future<LRESULT> answer = accepted.get_future();
      const bool ok = Query(sentOnly);
      EXPECT_EQ(answer.get(), 1);
      ASSERT_TRUE(ok);
      EXPECT_EQ(state_->reply.bytes, kReply);
      EXPECT_EQ(g_ticks, start);
      EXPECT_FALSE(EvTimedOut());
    }
  }
  // The record as the service received it. Wine runs its processes
  // elevated, so there the reply code is the unguessable one.
  const uint32_t code = Get32(script_.lastRecord, 4);
  EXPECT_EQ(code == kDefaultReplyCode, !PlatformSystem().processElevated());
  const std::vector<uint8_t> expected =
      BuildRequestRecord(uint32_t(reinterpret_cast<uintptr_t>(script_.lastReplyWindow)), code, query_);
  EXPECT_EQ(script_.lastRecord, expected);
}

TEST_F(ExchangeTest, TheReplyWindowLivesForOneExchangeOnly) {
  script_.duringQuery = [](HWND to, uint32_t code) { SendReply(to, code, kReply); };
  ASSERT_TRUE(Query(false));
  EXPECT_FALSE(IsWindow(script_.lastReplyWindow));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  EXPECT_FALSE(GetClassInfoExW(nullptr, L"EVERYTHING_TASKBAR_NOTIFICATION_KalimoReply", &wc));

  // While the class is registered (an exchange further up this thread's
  // stack), a nested exchange sends nothing.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"EVERYTHING_TASKBAR_NOTIFICATION_KalimoReply";
  ASSERT_TRUE(RegisterClassExW(&wc));
  EXPECT_FALSE(Query(false));
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
  EXPECT_EQ(script_.queries, 1);
}

// A window of the client's thread (the host's) whose message handler queries
// again, as a host request reached through a dispatch during a wait would.
constexpr UINT kQueryAgain = WM_APP + 9;
EvState* g_nestedState = nullptr;
int g_nestedResult = -1;

LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kQueryAgain) {
    std::lock_guard lock(g_nestedState->busyLock);
    g_nestedResult = EvQuery(*g_nestedState, EvQuerySpec{u"nested", 0, 0x40, 14, 1}, false);
    return 0;
  }
  return DefWindowProcW(w, msg, wParam, lParam);
}

TEST_F(ExchangeTest, ANestedQueryFailsAndLeavesTheOuterReplyAlone) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KalimoTestHostWindow";
  RegisterClassExW(&wc);
  HWND host = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(host, nullptr);
  g_nestedState = state_.get();
  // Both arrive while the client is still sending its query: the reply
  // first, then the message that makes the host query again.
  script_.duringQuery = [host](HWND to, uint32_t code) {
    SendReply(to, code, kReply);
    SendMessageW(host, kQueryAgain, 0, 0);
  };
  script_.afterQuery = [](HWND to, uint32_t) { AdvanceAndWake(to, kBudget); };  // ends a wait for a lost reply
  EXPECT_TRUE(Query(false));
  EXPECT_EQ(g_nestedResult, 0);
  EXPECT_EQ(state_->reply.bytes, kReply);
  EXPECT_EQ(script_.queries, 1);
  DestroyWindow(host);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST_F(ExchangeTest, RepliesOfTheWrongSizeOrCodeAreIgnored) {
  for (bool sentOnly : {false, true}) {
    SCOPED_TRACE(sentOnly ? "sent-only" : "normal");
    std::vector<LRESULT> answers;
    script_.afterQuery = [&](HWND to, uint32_t code) {
      answers.push_back(SendReply(to, code, std::vector<uint8_t>(19)));
      answers.push_back(SendReply(to, code, std::vector<uint8_t>(0x800001)));
      answers.push_back(SendReply(to, code + 1, kReply));
      AdvanceAndWake(to, kBudget);
    };
    EvTimedOut() = false;
    const uint64_t start = g_ticks;
    EXPECT_FALSE(Query(sentOnly));
    EXPECT_EQ(answers, (std::vector<LRESULT>{0, 0, 0}));
    EXPECT_EQ(g_ticks - start, uint64_t(kBudget));
    EXPECT_EQ(EvTimedOut(), sentOnly);
  }
}

TEST_F(ExchangeTest, NoExchangeWithoutBudget) {
  EvConfigure(EvSettings{0, 30000, instance_});
  EXPECT_FALSE(Query(false));
  EvConfigure(EvSettings{kBudget, 30000, instance_});
  script_.queryResult = 0;  // a service that refuses the query: no wait
  EXPECT_FALSE(Query(false));
  EXPECT_EQ(script_.queries, 1);
}

TEST_F(ExchangeTest, UnloadEndsAWait) {
  script_.afterQuery = [](HWND to, uint32_t) {
    EvBeginUnload();
    SendMessageW(to, WM_NULL, 0, 0);
  };
  const uint64_t start = g_ticks;
  EXPECT_FALSE(Query(false));
  EXPECT_EQ(g_ticks, start);
  EXPECT_EQ(script_.queries, 1);
  EXPECT_FALSE(Query(false));
  EXPECT_EQ(script_.queries, 1);
}

TEST_F(ExchangeTest, APanelQueryUsesAtMostHalfOfWhatIsLeft) {
  struct Case {
    uint64_t serviceTakes;
    bool ok;
  } cases[] = {{kBudget / 2 - 1, true}, {kBudget / 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serviceTakes);
    script_.afterQuery = [&](HWND to, uint32_t code) {
      AdvanceAndWake(to, c.serviceTakes);
      if (c.ok) SendReply(to, code, kReply);
    };
    EvDeadline() = g_ticks + kBudget;
    {
      std::lock_guard lock(state_->busyLock);
      EXPECT_EQ(EvQueryHalfBudget(*state_, query_), c.ok);
    }
    EXPECT_EQ(EvDeadline(), g_ticks - c.serviceTakes + kBudget);  // the caller's deadline again
  }
}

TEST_F(ExchangeTest, SentOnlyWaitLeavesPostedMessagesQueued) {
  HWND mine = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(mine, nullptr);
  PostMessageW(mine, WM_APP + 7, 0, 0);
  script_.afterQuery = [](HWND to, uint32_t code) { SendReply(to, code, kReply); };
  ASSERT_TRUE(Query(true));
  MSG m;
  EXPECT_TRUE(PeekMessageW(&m, mine, WM_APP + 7, WM_APP + 7, PM_REMOVE));
  DestroyWindow(mine);
}

TEST_F(ExchangeTest, AnElevatedExchangeAcceptsOnlyItsOwnCode) {
  std::vector<LRESULT> answers;
  script_.duringQuery = [&](HWND to, uint32_t code) {
    answers.push_back(SendReply(to, kDefaultReplyCode, testing::BuildDateReply({1})));
    answers.push_back(SendReply(to, code, testing::BuildDateReply({2})));
  };
  EvReplyBuffer reply;
  const EvExchangeRequest request{query_, 0x13572468};
  ASSERT_TRUE(PlatformSystem().exchange(uint64_t(reinterpret_cast<uintptr_t>(g_serviceWindow)), request, false, reply));
  EXPECT_EQ(Get32(script_.lastRecord, 4), 0x13572468u);  // the code travels in the record
  EXPECT_EQ(answers, (std::vector<LRESULT>{0, 1}));
  EXPECT_EQ(reply.bytes, testing::BuildDateReply({2}));
}

TEST_F(ExchangeTest, ReadinessAgainstTheServiceWindow) {
  EXPECT_TRUE(EverythingReady());
  EvConfigure(EvSettings{kBudget, 30000, u"kalimo-no-such-instance"});
  EXPECT_FALSE(EverythingReady());
}

}  // namespace
}  // namespace everything
