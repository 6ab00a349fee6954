// The client's file-system and log work on a real file system.
#include <windows.h>

#include <gtest/gtest.h>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "EverythingIPC/ev_services.h"
#include "EverythingIPC/ev_system.h"
#include "EverythingIPC/ev_trust.h"
#include "KalimoProcs/win_test_support.h"

namespace everything {
namespace {

using wintest::TempDir;
using wintest::U;

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemForTesting(nullptr);
    EvStartModule();
    // No service window may answer for the log's first line.
    EvConfigure(EvSettings{300, 30000, u"kalimo-absent-" + text::Decimal(GetCurrentProcessId())});
    DWORD n = GetEnvironmentVariableW(L"TEMP", savedTemp_, MAX_PATH);
    hadTemp_ = n > 0 && n < MAX_PATH;
  }
  void TearDown() override {
    EvEndModule();
    SetEnvironmentVariableW(L"TEMP", hadTemp_ ? savedTemp_ : nullptr);
  }
  wchar_t savedTemp_[MAX_PATH] = {};
  bool hadTemp_ = false;
};

TEST_F(SystemTest, CanonicalPathIsTheNameOnDisk) {
  TempDir dir;
  ASSERT_TRUE(wintest::MakeDir(dir / L"MixedCase"));
  const text::Text asked = U(dir / L"mixedcase");
  const text::Text canonical = EvCanonicalPath(asked);
  EXPECT_TRUE(text::EndsWith(canonical, u"\\MixedCase")) << text::ToUtf8(canonical);
  EXPECT_EQ(canonical.size(), asked.size());
  EXPECT_FALSE(text::StartsWith(canonical, u"\\\\?\\"));

  const text::Text missing = U(dir / L"missing/x");
  EXPECT_EQ(EvCanonicalPath(missing), EvCacheKey(missing));

  // Names that the ordinary form loses their last dot or blank in are opened
  // as they are, not as their namesake.
  ASSERT_TRUE(wintest::MakeDir(dir / L"a"));
  for (const wchar_t* name : {L"a ", L"a."}) {
    SCOPED_TRACE(text::ToUtf8(U(name)));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + (dir / name)).c_str(), nullptr));
    EXPECT_TRUE(text::EndsWith(EvCanonicalPath(U(dir / name)), U(std::wstring(L"\\") + name)));
  }
}

TEST_F(SystemTest, FileTimesOutsideTheSystemsRangeGiveNoDate) {
  daystamp::DayStamp day = -1;
  EXPECT_TRUE(PlatformSystem().fileTimeToDayStamp(wintest::TicksAgo(0), day));
  EXPECT_NEAR(day, 45000, 100000);  // some day of this era
  for (int64_t fileTime : {int64_t(-1), INT64_MIN, int64_t(0x7FFFFFFFFFFFFFFF)}) {
    SCOPED_TRACE(fileTime);
    EXPECT_FALSE(PlatformSystem().fileTimeToDayStamp(fileTime, day));
  }
}

TEST_F(SystemTest, LogLinesAppendToTheFileInTemp) {
  TempDir dir;
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", dir.path.c_str()));
  const std::wstring file = dir / L"Kalimo-Everything.log";
  // A reader holding the file open does not keep lines out.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EvSetDebugLog(true);
  EvLog("EvFolderSize: request=C:\\x");
  CloseHandle(reader);
  EvLog("second");

  const std::string text = wintest::ReadFileBytes(file);
  const std::string ids = " pid=" + std::to_string(GetCurrentProcessId()) + " tid=" + std::to_string(GetCurrentThreadId()) + " ";
  std::vector<std::string> messages;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    ASSERT_GT(line.size(), 23u + ids.size());
    EXPECT_EQ(line.substr(23, ids.size()), ids);
    messages.push_back(line.substr(23 + ids.size()));
    at = end + 2;
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "logging enabled; class=EVERYTHING_TASKBAR_NOTIFICATION_(kalimo-absent-" +
                              std::to_string(GetCurrentProcessId()) + ") hwnd=0x0000000000000000",
                          "EvFolderSize: request=C:\\x", "second"}));
}

TEST_F(SystemTest, ALogInAMissingFolderIsLostQuietly) {
  TempDir dir;
  const std::wstring missing = dir / L"no-such-folder";
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", missing.c_str()));
  EvSetDebugLog(true);
  EvLog("lost");
  EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The temporary folder belongs to the user, and other programs of the user
// may put a link, a second name of another file, or a folder where the log
// goes. An elevated host must not append to what they lead to: the log is
// then not written, and nothing else is. (Wine shows a Linux symbolic link to
// a file as the file itself, and its own call makes no file link, so the
// link is opened as itself and refused only on Windows.)
TEST_F(SystemTest, TheLogIsWrittenOnlyToAPlainFileOfItsOwn) {
  TempDir dir;
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", dir.path.c_str()));
  const std::wstring log = dir / L"Kalimo-Everything.log", target = dir / L"elsewhere.txt";
  struct Case {
    const char* name;
    bool (*put)(const std::wstring& log, const std::wstring& target);
  } cases[] = {
      {"second name of another file",
       [](const std::wstring& l, const std::wstring& t) { return CreateHardLinkW(l.c_str(), t.c_str(), nullptr) != 0; }},
      {"folder", [](const std::wstring& l, const std::wstring&) { return wintest::MakeDir(l); }},
  };
  EvSetDebugLog(true);
  ASSERT_TRUE(DeleteFileW(log.c_str()));  // its first line
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(wintest::WriteFileBytes(target, "left alone"));
    ASSERT_TRUE(c.put(log, target));
    EvLog("GetESizeValue: a line");
    EXPECT_EQ(wintest::ReadFileBytes(target), "left alone");
    const DWORD a = GetFileAttributesW(log.c_str());
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
      EXPECT_TRUE(RemoveDirectoryW(log.c_str()));
    } else {
      EXPECT_TRUE(DeleteFileW(log.c_str()));
    }
  }
  EvLog("into a file of its own");
  EXPECT_NE(wintest::ReadFileBytes(log).find("into a file of its own\r\n"), std::string::npos);
}

// The line cap holds per load; across loads the file stays below its bound
// by starting again.
TEST_F(SystemTest, TheLogStartsAgainRatherThanPassItsBound) {
  TempDir dir;
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", dir.path.c_str()));
  const std::wstring log = dir / L"Kalimo-Everything.log";
  ASSERT_TRUE(wintest::WriteFileBytes(log, std::string(kMaxLogFileBytes - 40, 'x')));
  EvSetDebugLog(true);
  EvLog("EvFolderSize: request=C:\\x");
  const std::string text = wintest::ReadFileBytes(log);
  EXPECT_EQ(text.find("xxxx"), std::string::npos) << "only this load's lines are left";
  EXPECT_NE(text.find("logging enabled"), std::string::npos);
  EXPECT_NE(text.find("EvFolderSize: request=C:\\x\r\n"), std::string::npos);
  EXPECT_LT(text.size(), 1000u);
}

TEST_F(SystemTest, IntegrityLevelsOfThisProcessAndOfAWindowsOwner) {
  uint32_t own = 0, owner = 0;
  ASSERT_TRUE(PlatformSystem().processIntegrity(own));
  EXPECT_GE(own, kIntegrityLow);
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const uint64_t handle = uint64_t(reinterpret_cast<uintptr_t>(window));
  for (int again = 0; again < 2; ++again) {  // the second time from what was kept
    SCOPED_TRACE(again);
    owner = 0;
    ASSERT_TRUE(PlatformSystem().windowOwnerIntegrity(handle, owner));
    EXPECT_EQ(owner, own);
  }
  DestroyWindow(window);
  EXPECT_FALSE(PlatformSystem().windowOwnerIntegrity(handle, owner)) << "no window, no owner";
}

}  // namespace
}  // namespace everything
