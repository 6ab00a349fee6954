#include "lock/lock_column.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "KalimoProcs/time_source.h"
#include "KalimoProcs/win_test_support.h"
#include "freshness/drive_type.h"
#include "plugin/host_interface.h"

namespace lockcol {
namespace {

using namespace plugin;

struct Answer {
  int rc;
  std::string text;  // 8-bit, as the host reads it
};

// A host buffer of `length` bytes with guard bytes after it.
struct ValueBuffer {
  std::vector<char> bytes;
  int length;
  explicit ValueBuffer(int len) : bytes(size_t(len > 0 ? len : 0) + 16, '#'), length(len) {}
  bool GuardIntact() const {
    for (size_t i = size_t(length > 0 ? length : 0); i < bytes.size(); ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
};

Answer Ask(const std::u16string& path, const config::Settings& s, int flags = 0, int length = 64) {
  ValueBuffer buf(length);
  Answer a;
  a.rc = GetLockValue(path, flags, length, buf.bytes.data(), s);
  EXPECT_TRUE(buf.GuardIntact());
  a.text = buf.bytes[0] == '#' ? "<untouched>" : std::string(buf.bytes.data());
  return a;
}

// A file held open by another program in the manner given.
win::FileHandle Hold(const std::wstring& path, DWORD access, DWORD share) {
  return win::FileHandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

struct LockColumnTest : ::testing::Test {
  wintest::TempDir dir;
  std::wstring fileW;
  std::u16string file;
  config::Settings settings;
  void SetUp() override {
    fileW = dir / L"data.db";
    file = wintest::U(fileW);
    ASSERT_TRUE(wintest::WriteFileBytes(fileW, "data"));
    InitLockTable();
  }
  void TearDown() override {
    DeleteLockTable();
    freshness::SetDriveTypeForTesting(nullptr);
    timesource::SetForTesting(nullptr);
  }
};

TEST_F(LockColumnTest, FreeHeldMissingAndFolder) {
  ASSERT_TRUE(wintest::MakeDir(dir / L"sub"));
  const std::u16string missing = wintest::U(dir / L"gone.db");
  const std::u16string folder = wintest::U(dir / L"sub");
  EXPECT_EQ(Ask(file, settings).rc, kResultChoice);
  EXPECT_EQ(Ask(file, settings).text, "Access");
  struct Case {
    const char* name;
    DWORD access, share;
  } held[] = {
      {"read, sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"write, sharing read", GENERIC_WRITE, FILE_SHARE_READ},
      {"read, no sharing", GENERIC_READ, 0},
  };
  for (const auto& c : held) {
    SCOPED_TRACE(c.name);
    win::FileHandle other = Hold(fileW, c.access, c.share);
    ASSERT_TRUE(other);
    Answer a = Ask(file, settings);
    EXPECT_EQ(a.rc, kResultChoice);
    EXPECT_EQ(a.text, "Locked");
  }
  EXPECT_EQ(Ask(file, settings).text, "Access") << "the probe left nothing open";
  for (int flags : {0, kFlagDelayIfSlow}) {
    Answer a = Ask(missing, settings, flags);
    EXPECT_EQ(a.rc, kResultChoice);
    EXPECT_EQ(a.text, "Not found");
  }
  EXPECT_EQ(Ask(folder, settings).rc, kResultFieldEmpty);
  EXPECT_EQ(Ask(folder, settings).text, "<untouched>");
}

// The host's main and background threads asking one free file at the same
// instant: each probe opens it alone, and neither may take the other's
// open for another program's.
TEST_F(LockColumnTest, TwoThreadsProbingOneFreeFileBothSeeItFree) {
  constexpr int kRounds = 2000;
  std::atomic<int> ready{0}, locked{0};
  auto probe = [&] {
    for (int r = 0; r < kRounds; ++r) {
      ready.fetch_add(1);
      while (ready.load() < 2 * (r + 1)) {  // both start each round together
      }
      if (Ask(file, settings).text != "Access") locked.fetch_add(1);
    }
  };
  std::thread other(probe);
  probe();
  other.join();
  EXPECT_EQ(locked.load(), 0);
}

// A probe whose open does not return (a slow network open) holds up only
// another probe of its own file: the host's window thread probing another
// file goes on. The other file is picked so that its hash shares with the
// held one's the bits a small table of turns would be chosen by: turns shared
// by hash would make it wait.
struct HeldOpen {
  static inline std::u16string held;
  static inline std::promise<void> entered;
  static inline std::shared_future<void> release;
  static bool Open(text::TextView longPath) {
    if (text::EqualsAsciiNoCase(longPath, held)) {
      entered.set_value();
      release.wait();
    }
    return true;
  }
};

TEST_F(LockColumnTest, AProbeHeldOnOneFileDoesNotHoldUpAnother) {
  const std::wstring otherW = [&] {
    const uint64_t want = LockPathHash(file) >> 12;
    for (int i = 0;; ++i) {
      std::wstring candidate = dir / (L"other" + std::to_wstring(i) + L".db");
      if ((LockPathHash(wintest::U(candidate)) >> 12) % 64 == want % 64) return candidate;
    }
  }();
  ASSERT_TRUE(wintest::WriteFileBytes(otherW, "data"));
  HeldOpen::held = file;
  HeldOpen::entered = {};
  std::promise<void> release;
  HeldOpen::release = release.get_future().share();
  SetProbeOpenForTesting(&HeldOpen::Open);

  std::thread background([&] { Ask(file, settings); });
  HeldOpen::entered.get_future().wait();
  auto window = std::async(std::launch::async, [&] { return Ask(wintest::U(otherW), settings).text; });
  // Only a fault waits here: the other probe returns at once.
  const bool finished = window.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  release.set_value();
  background.join();
  SetProbeOpenForTesting(nullptr);
  EXPECT_TRUE(finished) << "the other file's probe waited for the held one";
  EXPECT_EQ(window.get(), "Access");
}

TEST_F(LockColumnTest, FlagOneDefersTheOpenAndLeavesTheBuffer) {
  win::FileHandle other = Hold(fileW, GENERIC_READ, FILE_SHARE_READ);
  Answer a = Ask(file, settings, kFlagDelayIfSlow);
  EXPECT_EQ(a.rc, kResultDelayed);
  EXPECT_EQ(a.text, "<untouched>");
}

TEST_F(LockColumnTest, TheSwitchOfTheColumnAndFilesNotOnTheVolume) {
  config::Settings off = settings;
  off.options.UseLockedField = false;
  EXPECT_EQ(Ask(file, off).rc, kResultFieldEmpty);
  EXPECT_EQ(Ask(wintest::U(dir / L"gone.db"), off).rc, kResultFieldEmpty);
  // An offline file is not opened (that would recall its data).
  ASSERT_TRUE(SetFileAttributesW(fileW.c_str(), FILE_ATTRIBUTE_OFFLINE));
  if (GetFileAttributesW(fileW.c_str()) & FILE_ATTRIBUTE_OFFLINE)
    EXPECT_EQ(Ask(file, settings).rc, kResultFieldEmpty);
  else
    GTEST_LOG_(INFO) << "this file system keeps no offline attribute";
}

TEST_F(LockColumnTest, TextsAreEightBitAndCutToTheBuffer) {
  config::Settings s = settings;
  s.locked.Access = u"Acc\u00E8s libre";
  struct Case {
    int length;
    const char* text;
  } cases[] = {{64, "Acc\xE8s libre"}, {5, "Acc\xE8"}, {2, "A"}, {1, ""}, {0, "<untouched>"}, {-3, "<untouched>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Answer a = Ask(file, s, 0, c.length);
    EXPECT_EQ(a.rc, kResultChoice);
    EXPECT_EQ(a.text, c.text);
  }
}

TEST_F(LockColumnTest, DrivePermissions) {
  static int driveType;
  freshness::SetDriveTypeForTesting([](text::TextView) { return driveType; });
  struct Case {
    int type;
    bool allowRemovable, allowNetwork, allowCdRom;
    int rc;
  } cases[] = {
      {freshness::kDriveFixed, false, false, false, kResultChoice},
      {freshness::kDriveRamDisk, false, false, false, kResultChoice},
      {freshness::kDriveUnknown, false, false, false, kResultChoice},
      {freshness::kDriveRemovable, false, true, true, kResultFieldEmpty},
      {freshness::kDriveRemovable, true, false, false, kResultChoice},
      {freshness::kDriveRemote, true, false, true, kResultFieldEmpty},
      {freshness::kDriveRemote, false, true, false, kResultChoice},
      {freshness::kDriveCdRom, true, true, false, kResultFieldEmpty},
      {freshness::kDriveCdRom, false, false, true, kResultChoice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drive type " << c.type);
    driveType = c.type;
    config::Settings s = settings;
    s.locked.AllowDriveRemovable = c.allowRemovable;
    s.locked.AllowDriveNetwork = c.allowNetwork;
    s.locked.AllowDriveCDRom = c.allowCdRom;
    EXPECT_EQ(Ask(file, s).rc, c.rc);
    EXPECT_EQ(Ask(wintest::U(dir / L"gone.db"), s).rc, c.rc) << "the drive decides before the file is looked at";
  }
}

// Network answers are kept for NetCacheTTLSec: within it, a file that became
// locked still shows what the first probe saw, in any letter case, until the
// lifetime ends or the host's refresh clears the table.
struct NetworkDriveTest : LockColumnTest {
  void SetUp() override {
    LockColumnTest::SetUp();
    freshness::SetDriveTypeForTesting([](text::TextView) { return freshness::kDriveRemote; });
    timesource::ManualClock::Use();
    settings.locked.AllowDriveNetwork = true;
  }
};

TEST_F(NetworkDriveTest, AnswersAreKeptForTheirLifetime) {
  EXPECT_EQ(Ask(file, settings).text, "Access");
  win::FileHandle other = Hold(fileW, GENERIC_READ, FILE_SHARE_READ);
  std::u16string upper = file;
  for (auto& c : upper) c = text::AsciiUpper(c);
  timesource::ManualClock::Advance(4999);
  EXPECT_EQ(Ask(file, settings).text, "Access") << "kept";
  EXPECT_EQ(Ask(upper, settings).text, "Access") << "the same path in other letter case";
  EXPECT_EQ(Ask(file, settings, kFlagDelayIfSlow).rc, kResultChoice) << "a kept answer needs no delay";
  timesource::ManualClock::Advance(1);
  EXPECT_EQ(Ask(file, settings, kFlagDelayIfSlow).rc, kResultDelayed) << "expired";
  EXPECT_EQ(Ask(file, settings).text, "Locked");
  other.reset();
  EXPECT_EQ(Ask(file, settings).text, "Locked") << "the new answer is kept";
  ClearNetTable();
  EXPECT_EQ(Ask(file, settings).text, "Access") << "a refresh probes again";
}

TEST_F(NetworkDriveTest, ALifetimeOfZeroKeepsNothing) {
  settings.locked.NetCacheTTLMs = 0;
  EXPECT_EQ(Ask(file, settings).text, "Access");
  win::FileHandle other = Hold(fileW, GENERIC_READ, FILE_SHARE_READ);
  EXPECT_EQ(Ask(file, settings).text, "Locked");
}

TEST_F(NetworkDriveTest, FixedDrivesKeepNothing) {
  freshness::SetDriveTypeForTesting(nullptr);
  EXPECT_EQ(Ask(file, settings).text, "Access");
  win::FileHandle other = Hold(fileW, GENERIC_READ, FILE_SHARE_READ);
  EXPECT_EQ(Ask(file, settings).text, "Locked");
}

// A path of 300 characters whose file name ends in a dot: only the long-path
// form reaches it.
TEST_F(LockColumnTest, ALongPathIsProbedThroughTheLongForm) {
  std::wstring path = dir.path.wstring();
  while (path.size() < 250) {
    path += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr));
  }
  path += L"\\" + std::wstring(300 - path.size() - 2, L'f') + L".";
  ASSERT_TRUE(wintest::WriteFileBytes(L"\\\\?\\" + path, "x"));
  ASSERT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "the plain form must miss it";
  EXPECT_EQ(Ask(wintest::U(path), settings).text, "Access");
  win::FileHandle other = Hold(L"\\\\?\\" + path, GENERIC_READ, FILE_SHARE_READ);
  EXPECT_EQ(Ask(wintest::U(path), settings).text, "Locked");
}

}  // namespace
}  // namespace lockcol
