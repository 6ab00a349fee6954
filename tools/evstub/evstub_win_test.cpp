// The built stand-in service under Wine: a raw client of its own (a
// message-only reply window on the test's thread) sends status messages and
// query records and reads the reply bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "KalimoProcs/win_test_support.h"
#include "evstub_process_win.h"

namespace evstub {
namespace {

constexpr UINT kStatus = 0x400;
constexpr uint32_t kCode = 0x4B414C4D;

struct Received {
  ULONG_PTR code = 0;
  std::vector<uint8_t> bytes;
  bool duringSend = false;  // arrived while the query's send was running
};

uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint64_t At64(const std::vector<uint8_t>& b, size_t at) { return At32(b, at) | uint64_t(At32(b, at + 4)) << 32; }

// The client side of the exchange, written from the contract.
struct RawClient {
  HWND window = nullptr;
  bool inSend = false;
  std::vector<Received> replies;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<RawClient*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_COPYDATA) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
      const auto* p = static_cast<const uint8_t*>(cds->lpData);
      self->replies.push_back({cds->dwData, std::vector<uint8_t>(p, p + cds->cbData), self->inSend});
      return 1;
    }
    return DefWindowProcW(hwnd, msg, w, l);
  }

  RawClient() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KalimoEvstubTestClient";
    RegisterClassExW(&wc);  // fails harmlessly when an earlier test registered it
    window = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
  }
  ~RawClient() { DestroyWindow(window); }

  static std::vector<uint8_t> Record(uint32_t replyWindow, uint32_t code, uint32_t searchFlags, uint32_t max,
                                     uint32_t requestFlags, uint32_t sort, const std::wstring& text) {
    std::vector<uint8_t> b(28 + 2 * (text.size() + 1), 0);
    const uint32_t fields[] = {replyWindow, code, searchFlags, 0, max, requestFlags, sort};
    std::memcpy(b.data(), fields, sizeof fields);
    std::memcpy(b.data() + 28, text.data(), 2 * text.size());
    return b;
  }

  DWORD_PTR SendData(HWND service, ULONG_PTR dataCode, std::vector<uint8_t> data) {
    COPYDATASTRUCT cds{dataCode, DWORD(data.size()), data.data()};
    DWORD_PTR result = 0;
    inSend = true;
    SendMessageTimeoutW(service, WM_COPYDATA, WPARAM(window), LPARAM(&cds), SMTO_ABORTIFHUNG, 30000, &result);
    inSend = false;
    return result;
  }

  DWORD_PTR Query(HWND service, const std::wstring& text, uint32_t searchFlags, uint32_t requestFlags, uint32_t sort,
                  uint32_t max, uint32_t code = kCode) {
    return SendData(service, 18,
                    Record(uint32_t(uintptr_t(window)), code, searchFlags, max, requestFlags, sort, text));
  }

  // Pumps this thread's messages until `n` replies arrived; the bound only
  // ends a test that would hang.
  bool WaitForReplies(size_t n) {
    const ULONGLONG giveUp = GetTickCount64() + 30000;
    while (replies.size() < n) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (replies.size() >= n || GetTickCount64() >= giveUp) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    return replies.size() >= n;
  }
};

std::wstring ItemPath(const std::vector<uint8_t>& r, uint32_t i) {
  uint32_t off = At32(r, 24 + 8 * i);
  uint32_t n = At32(r, off);
  return std::wstring(reinterpret_cast<const wchar_t*>(r.data() + off + 4), n);
}

// After the item's name and its 0 unit.
uint64_t ItemValue(const std::vector<uint8_t>& r, uint32_t i) {
  uint32_t off = At32(r, 24 + 8 * i);
  return At64(r, off + 4 + 2 * (At32(r, off) + 1));
}

constexpr int64_t kT0 = 133000000000000000;  // a day in 2022, in FILETIME ticks
constexpr int64_t kSecond = 10000000;
constexpr int64_t kOffset = 1000000;

// root: a (x.txt 10 bytes, deep\y.bin 5 bytes), b (empty), top.txt 1 byte; every
// item has its own write time, one second apart.
class EvstubProgram : public ::testing::Test {
 protected:
  wintest::TempDir tree;
  StubProcess stub;
  RawClient client;

  void SetUp() override {
    ASSERT_TRUE(wintest::MakeDir(tree / L"a"));
    ASSERT_TRUE(wintest::MakeDir(tree / L"a\\deep"));
    ASSERT_TRUE(wintest::MakeDir(tree / L"b"));
    ASSERT_TRUE(wintest::WriteFileBytes(tree / L"a\\x.txt", "0123456789"));
    ASSERT_TRUE(wintest::WriteFileBytes(tree / L"a\\deep\\y.bin", "01234"));
    ASSERT_TRUE(wintest::WriteFileBytes(tree / L"top.txt", "0"));
    const struct {
      const wchar_t* name;
      int seconds;
    } times[] = {{L"top.txt", 1}, {L"a", 2}, {L"a\\x.txt", 3}, {L"a\\deep", 4}, {L"a\\deep\\y.bin", 5}, {L"b", 6}};
    for (const auto& t : times) ASSERT_TRUE(wintest::SetFileTicks(tree / t.name, 0, kT0 + t.seconds * kSecond));
  }

  void Start(std::vector<std::wstring> extra = {}) {
    std::vector<std::wstring> args{tree.path.wstring(), L"--size-offset", std::to_wstring(kOffset)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(StartStub(stub, args, error, L"evstub-test")) << error;
  }

  std::wstring Path(const wchar_t* below) const { return tree.path.wstring() + L"\\" + below; }

  LRESULT Status(WPARAM w, LPARAM l, UINT timeoutMs = 30000) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(stub.window, kStatus, w, l, SMTO_NORMAL, timeoutMs, &result)) return -1;
    return LRESULT(result);
  }
};

TEST_F(EvstubProgram, StatusAnswersFollowTheSettings) {
  Start();
  struct Step {
    const wchar_t* command;  // applied before the message, when not null
    WPARAM w;
    LPARAM l;
    LRESULT expected;
  } steps[] = {
      {nullptr, 0, 0, 1},    {nullptr, 1, 0, 4},    {nullptr, 2, 0, 1},
      {nullptr, 401, 0, 1},  {nullptr, 411, 2, 1},  {nullptr, 411, 0, 0},  // folder sizes only with lParam 2
      {nullptr, 999, 0, 0},
      {L"version 2.0.7", 0, 0, 2}, {nullptr, 1, 0, 0}, {nullptr, 2, 0, 7},
      {L"db-not-loaded", 401, 0, 0}, {L"db-not-loaded 0", 401, 0, 1},
      {L"no-folder-sizes", 411, 2, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.w) + (s.command ? " after a command" : ""));
    if (s.command) {
      ASSERT_TRUE(StubCommand(stub, s.command));
    }
    EXPECT_EQ(Status(s.w, s.l), s.expected);
  }
  EXPECT_FALSE(StubCommand(stub, L"version 1.4"));  // refused commands say so
  EXPECT_EQ(Status(0, 0), 2);
  EXPECT_NE(StubLog(stub).find("status wParam=401 lParam=0 -> 0"), std::string::npos) << StubLog(stub);
}

TEST_F(EvstubProgram, RepliesCarryTheIndexedValuesByteForByte) {
  Start();
  const std::wstring root = tree.path.wstring();

  // The direct folder size query; the reply code is echoed whatever it is.
  ASSERT_EQ(client.Query(stub.window, L"folder: wfn:\"a\" path:\"" + root + L"\"", 0, 0x14, 6, 16, 0x12345678), 1u);
  ASSERT_TRUE(client.WaitForReplies(1));
  const Received& size = client.replies[0];
  EXPECT_EQ(size.code, 0x12345678u);
  EXPECT_FALSE(size.duringSend);  // by default the reply follows the send
  const std::vector<uint8_t>& r = size.bytes;
  ASSERT_GE(r.size(), 28u);
  EXPECT_EQ(At32(r, 0), 1u);
  EXPECT_EQ(At32(r, 4), 1u);
  EXPECT_EQ(At32(r, 8), 0u);
  EXPECT_EQ(At32(r, 12), 0x14u);
  EXPECT_EQ(At32(r, 16), 6u);
  EXPECT_EQ(At32(r, 20), 1u);   // a folder
  EXPECT_EQ(At32(r, 24), 28u);  // its data right after the table
  EXPECT_EQ(ItemPath(r, 0), Path(L"a"));
  EXPECT_EQ(int64_t(ItemValue(r, 0)), 15 + kOffset);
  EXPECT_EQ(r.size(), 28 + 4 + 2 * (Path(L"a").size() + 1) + 8);

  // The size panel: the folders directly in the root, by name.
  ASSERT_EQ(client.Query(stub.window, L"folder: parent:\"" + root + L"\\\"", 0, 0x14, 1, 4096), 1u);
  ASSERT_TRUE(client.WaitForReplies(2));
  const std::vector<uint8_t>& panel = client.replies[1].bytes;
  ASSERT_EQ(At32(panel, 4), 2u);
  EXPECT_EQ(ItemPath(panel, 0), Path(L"a"));
  EXPECT_EQ(int64_t(ItemValue(panel, 0)), 15 + kOffset);
  EXPECT_EQ(ItemPath(panel, 1), Path(L"b"));
  EXPECT_EQ(int64_t(ItemValue(panel, 1)), kOffset);

  // The age panel: everything below the root, newest first, with its date.
  ASSERT_EQ(client.Query(stub.window, L"\"" + root + L"\\\"", 4, 0x44, 14, 4096), 1u);
  ASSERT_TRUE(client.WaitForReplies(3));
  const std::vector<uint8_t>& age = client.replies[2].bytes;
  const struct {
    const wchar_t* name;
    int seconds;
  } newestFirst[] = {{L"b", 6}, {L"a\\deep\\y.bin", 5}, {L"a\\deep", 4}, {L"a\\x.txt", 3}, {L"a", 2}, {L"top.txt", 1}};
  ASSERT_EQ(At32(age, 0), 6u);
  ASSERT_EQ(At32(age, 4), 6u);
  EXPECT_EQ(At32(age, 16), 14u);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ItemPath(age, i), Path(newestFirst[i].name));
    EXPECT_EQ(int64_t(ItemValue(age, i)), kT0 + newestFirst[i].seconds * kSecond);
  }

  // The single date: one item, its full name and date (so the client can
  // check that it lies below the folder), and the count of all matches.
  ASSERT_EQ(client.Query(stub.window, L"\"" + root + L"\\a\\\"", 4, 0x44, 14, 1), 1u);
  ASSERT_TRUE(client.WaitForReplies(4));
  const std::vector<uint8_t>& single = client.replies[3].bytes;
  EXPECT_EQ(At32(single, 0), 3u);
  EXPECT_EQ(At32(single, 4), 1u);
  EXPECT_EQ(ItemPath(single, 0), Path(L"a\\deep\\y.bin"));
  EXPECT_EQ(int64_t(ItemValue(single, 0)), kT0 + 5 * kSecond);

  EXPECT_NE(StubLog(stub).find("sort=14 text=\"\""), std::string::npos) << StubLog(stub);  // a quoted phrase, logged
}

TEST_F(EvstubProgram, WalkReachesEveryName) {
  // A name ending in a dot is reachable only through the long-path form.
  const std::wstring dotted = L"\\\\?\\" + Path(L"dot.");
  struct RemoveDotted {  // the scratch folder's own clean-up cannot reach it
    std::wstring path;
    ~RemoveDotted() {
      DeleteFileW((path + L"\\f.txt").c_str());
      RemoveDirectoryW(path.c_str());
    }
  } removeDotted{dotted};
  ASSERT_TRUE(wintest::MakeDir(dotted));
  ASSERT_TRUE(wintest::WriteFileBytes(dotted + L"\\f.txt", "1234"));
  ASSERT_TRUE(wintest::MakeDir(Path(L"Gr\u00FC\u00DFe dir")));
  ASSERT_TRUE(wintest::WriteFileBytes(Path(L"Gr\u00FC\u00DFe dir\\f.txt"), "123"));
  Start();

  ASSERT_EQ(client.Query(stub.window, L"folder: parent:\"" + tree.path.wstring() + L"\\\"", 0, 0x14, 1, 4096), 1u);
  ASSERT_EQ(client.Query(stub.window, L"folder: wfn:\"GR\u00DC\u00DFE DIR\"", 0, 0x14, 6, 16), 1u);
  ASSERT_TRUE(client.WaitForReplies(2));
  const std::vector<uint8_t>& panel = client.replies[0].bytes;
  ASSERT_EQ(At32(panel, 4), 4u);
  const struct {
    const wchar_t* name;
    int64_t size;
  } byName[] = {{L"a", 15}, {L"b", 0}, {L"dot.", 4}, {L"Gr\u00FC\u00DFe dir", 3}};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ItemPath(panel, i), Path(byName[i].name));
    EXPECT_EQ(int64_t(ItemValue(panel, i)), byName[i].size + kOffset);
  }
  // Letter case is ignored beyond ASCII; the reply spells the name as on disk.
  ASSERT_EQ(At32(client.replies[1].bytes, 4), 1u);
  EXPECT_EQ(ItemPath(client.replies[1].bytes, 0), Path(L"Gr\u00FC\u00DFe dir"));
}

TEST_F(EvstubProgram, AnswersComeFromTheIndexUntilReindexed) {
  Start();
  const std::wstring text = L"folder: wfn:\"a\" path:\"" + tree.path.wstring() + L"\"";
  ASSERT_TRUE(wintest::WriteFileBytes(tree / L"a\\new.bin", std::string(100, 'x')));
  ASSERT_EQ(client.Query(stub.window, text, 0, 0x14, 6, 16), 1u);
  ASSERT_TRUE(StubCommand(stub, L"reindex"));
  ASSERT_EQ(client.Query(stub.window, text, 0, 0x14, 6, 16), 1u);
  ASSERT_TRUE(client.WaitForReplies(2));
  EXPECT_EQ(int64_t(ItemValue(client.replies[0].bytes, 0)), 15 + kOffset);
  EXPECT_EQ(int64_t(ItemValue(client.replies[1].bytes, 0)), 115 + kOffset);
}

TEST_F(EvstubProgram, ReplyInsideTheSendWhenAsked) {
  Start({L"--reply-inside-send"});
  ASSERT_EQ(client.Query(stub.window, L"folder: wfn:\"b\"", 0, 0x14, 6, 16), 1u);
  ASSERT_EQ(client.replies.size(), 1u);  // delivered during the send, no pumping needed
  EXPECT_TRUE(client.replies[0].duringSend);
}

TEST_F(EvstubProgram, FaultModes) {
  Start();
  const std::wstring text = L"\"" + tree.path.wstring() + L"\\\"";
  struct Case {
    const wchar_t* command;
    size_t replies;
    size_t bytes;      // of each reply; 0: not checked
    uint32_t sort;     // in the header; 0: not checked
  } cases[] = {
      {L"fault short", 1, 19, 0},
      // Wine never delivers a copy-data message of 2 MiB or more between
      // processes, so the replies around the 8 MiB limit cannot be checked here.
      {L"fault oversize=1048576", 1, 1048576, 0},
      {L"fault wrong-sort", 1, 0, 1},
      {L"fault none", 1, 0, 14},
      {L"delay 20", 1, 0, 14},  // the reply leaves on a timer
      {L"delay 0", 1, 0, 14},
      {L"replies 2", 2, 0, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command, c.command + wcslen(c.command)));
    ASSERT_TRUE(StubCommand(stub, c.command));
    client.replies.clear();
    ASSERT_EQ(client.Query(stub.window, text, 4, 0x44, 14, 4096), 1u);
    ASSERT_TRUE(client.WaitForReplies(c.replies)) << StubLog(stub);
    for (const Received& r : client.replies) {
      if (c.bytes) {
        EXPECT_EQ(r.bytes.size(), c.bytes);
      }
      if (c.sort) {
        EXPECT_EQ(At32(r.bytes, 16), c.sort);
      }
    }
  }
  ASSERT_TRUE(StubCommand(stub, L"replies 1"));

  // No reply: a later query's reply arrives alone, since replies leave in order.
  client.replies.clear();
  ASSERT_TRUE(StubCommand(stub, L"no-reply"));
  ASSERT_EQ(client.Query(stub.window, text, 4, 0x44, 14, 4096, 1), 1u);
  ASSERT_TRUE(StubCommand(stub, L"no-reply 0"));
  ASSERT_EQ(client.Query(stub.window, text, 4, 0x44, 14, 4096, 2), 1u);
  ASSERT_TRUE(client.WaitForReplies(1));
  EXPECT_EQ(client.replies[0].code, 2u);
}

TEST_F(EvstubProgram, RefusedAndUnknownQueries) {
  Start();
  EXPECT_EQ(client.SendData(stub.window, 19, RawClient::Record(0, kCode, 0, 1, 0x40, 14, L"x")), 0u);
  EXPECT_EQ(client.SendData(stub.window, 18, std::vector<uint8_t>(27, 0)), 0u);  // no room for the fixed fields
  // Unknown syntax still gets its reply, with no items.
  ASSERT_EQ(client.Query(stub.window, L"regex:^a$", 0, 0x14, 1, 16), 1u);
  ASSERT_TRUE(client.WaitForReplies(1));
  ASSERT_EQ(client.replies[0].bytes.size(), 20u);
  EXPECT_EQ(At32(client.replies[0].bytes, 0), 0u);
  EXPECT_NE(StubLog(stub).find("unknown syntax"), std::string::npos);
}

TEST_F(EvstubProgram, HungWindowAnswersNothingUntilTheHangEnds) {
  Start();
  ASSERT_TRUE(StubCommand(stub, L"hang 2000"));  // returns once the hang began
  EXPECT_EQ(Status(0, 0, 100), -1);
  EXPECT_EQ(Status(0, 0), 1);
}

TEST_F(EvstubProgram, UnnamedServiceRunsOnce) {
  const wchar_t* kUnnamed = L"EVERYTHING_TASKBAR_NOTIFICATION";
  Start();
  EXPECT_EQ(FindWindowW(kUnnamed, nullptr), nullptr);  // a named instance is not the service clients look for

  StubProcess unnamed;
  std::string error;
  ASSERT_TRUE(StartStub(unnamed, {tree.path.wstring()}, error)) << error;
  EXPECT_EQ(FindWindowW(kUnnamed, nullptr), unnamed.window);
  StubProcess second;
  EXPECT_FALSE(StartStub(second, {tree.path.wstring()}, error));
  EXPECT_NE(error.find("exited with code 3"), std::string::npos) << error;
  EXPECT_TRUE(StopStub(unnamed));
  EXPECT_EQ(FindWindowW(kUnnamed, nullptr), nullptr);
}

}  // namespace
}  // namespace evstub
