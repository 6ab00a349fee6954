// Another program holding Kalimo.ini open: a write is dropped, the file keeps
// its content and no temporary file is left beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/wide_win.h"
#include "config/config_test_util.h"
#include "config/ini_file.h"
#include "config/settings_startup.h"

namespace config {
namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

TEST(IniFileWin, AFileHeldByAnotherProgramIsLeftAlone) {
  struct Case {
    const char* name;
    DWORD share;  // what the other program lets us do
  } cases[] = {
      {"no sharing at all", 0},
      {"readable, not replaceable", FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.File("Kalimo.ini");
    const std::string content = "[Age Field (Mode Switch)]\r\nModeCurrent=1\r\n";
    WriteBytes(file, content);
    const text::Text path = TempDir::AsText(file);
    HANDLE h = ::CreateFileW(wide::W(path), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    win::FileHandle held(h);
    EXPECT_FALSE(SaveModeCurrent(path, 2));
    held.reset();
    EXPECT_EQ(ReadBytes(file), content);
    EXPECT_EQ(dir.EntryCount(), 1u);
  }
}

TEST(IniFileWin, AHiddenFileStaysHidden) {
  TempDir dir;
  const auto file = dir.File("Kalimo.ini");
  WriteBytes(file, "[Options]\r\n");
  const text::Text path = TempDir::AsText(file);
  ASSERT_TRUE(::SetFileAttributesW(wide::W(path), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(SaveModeCurrent(path, 2));
  DWORD attrs = ::GetFileAttributesW(wide::W(path));
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attrs & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(ReadBytes(file), "[Options]\r\n\r\n[Age Field (Mode Switch)]\r\nModeCurrent=2\r\n");
}

TEST(IniFileWin, StartUpWithAHeldFileUsesBuiltInsAndWritesNothing) {
  TempDir dir;
  const auto file = dir.File("Kalimo.ini");
  WriteBytes(file, "[Options]\r\nCacheArrLength=7\r\n");
  const text::Text path = TempDir::AsText(file);
  HANDLE h = ::CreateFileW(wide::W(path), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  win::FileHandle held(h);
  SnapshotPtr snap = StartUp(path);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->settings.options.CacheArrLength, 65535);
  held.reset();
  EXPECT_EQ(ReadBytes(file), "[Options]\r\nCacheArrLength=7\r\n");
}

// A plugin installed deep in a folder tree: its settings file lies at a path
// longer than the plain Win32 limit and must still be written, read and
// rewritten.
TEST(IniFileWin, ASettingsFileBeyondTheShortPathLimit) {
  TempDir dir;
  text::Text folder = TempDir::AsText(dir.path);
  for (char c : {'a', 'b', 'c'}) {
    folder += u"\\" + text::Text(100, char16_t(c));
    ASSERT_TRUE(::CreateDirectoryW(wide::W(paths::LongPath(folder)), nullptr));
  }
  const text::Text path = folder + u"\\Kalimo.ini";
  ASSERT_GE(path.size(), 320u);

  SnapshotPtr builtIn = StartUp(path);  // missing: the defaults are written
  ASSERT_TRUE(builtIn);
  SnapshotPtr loaded = LoadSettingsFile(path);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->groups.fileNames.empty());  // the written sample group is read back
  EXPECT_TRUE(loaded->settings == builtIn->settings);

  EXPECT_TRUE(SaveModeCurrent(path, 3));
  loaded = LoadSettingsFile(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->settings.modeSwitch.ModeCurrent, 3);
}

}  // namespace
}  // namespace config
