// Fields 7, 8 and 9 through both value requests: the size and lock columns
// with the settings of the running plugin, the refresh that clears the lock
// column's network table, and the first-display delay of field 7.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KalimoProcs/ansi_codepage.h"
#include "plugin/entry_points.h"
#include "plugin/plugin_test_fixture_win.h"

namespace plugin {
namespace {

using plugintest::PluginFixture;

struct SizeLockRoutingTest : PluginFixture {
  std::wstring fileW;
  std::u16string file;
  std::string file8;
  void MakeFile() {
    fileW = files / L"caf\u00E9.db";  // a name the ANSI code page holds
    file = wintest::U(fileW);
    file8 = ansi::FromText(file);
    ASSERT_TRUE(wintest::WriteFileBytes(fileW, std::string(1536, 'x')));
  }
};

TEST_F(SizeLockRoutingTest, BothRequestKindsForTheSizeAndLockFields) {
  StartPlugin(nullptr);
  MakeFile();
  struct Case {
    int field;
    int unit;
    int rc;
    double value;       // size fields
    const char* text;   // UTF-8: the text after the value, or the choice
  } cases[] = {
      {kFieldESize, 1, kResultFloat, 1.5, "1.5"},
      {kFieldESizeDirect, 4, kResultFloat, 1536, "1.5 kB"},
      {kFieldLocked, 0, kResultChoice, 0, "Access"},
  };
  for (const auto& c : cases) {
    for (bool wide : {true, false}) {
      SCOPED_TRACE(testing::Message() << "field " << c.field << (wide ? " UTF-16" : " 8-bit"));
      alignas(8) char buf[256];
      std::memset(buf, 0x55, sizeof buf);
      const int rc = wide ? GetValueW(file.c_str(), c.field, c.unit, buf, sizeof buf, 0)
                          : GetValueA(file8.c_str(), c.field, c.unit, buf, sizeof buf, 0);
      EXPECT_EQ(rc, c.rc);
      if (c.rc == kResultChoice) {
        // The choice text is 8-bit in both requests.
        EXPECT_STREQ(buf, c.text);
        continue;
      }
      double v;
      std::memcpy(&v, buf, sizeof v);
      EXPECT_EQ(v, c.value);
      if (wide)
        EXPECT_EQ(text::ToUtf8(reinterpret_cast<const char16_t*>(buf + 8)), c.text);
      else
        EXPECT_STREQ(buf + 8, c.text);
    }
  }
}

TEST_F(SizeLockRoutingTest, TheColumnsReadTheLoadedSettings) {
  StartPlugin("[Options]\r\nUseLockedField=0\r\n[Everything]\r\nUseEverythingSize=1\r\n");
  MakeFile();
  wintest::MakeDir(files / L"sub");
  char16_t buf[64] = {};
  EXPECT_EQ(GetValueW(file.c_str(), kFieldLocked, 0, buf, sizeof buf, 0), kResultFieldEmpty);
  // A folder without a size yet is put off while the host takes a delayed answer.
  EXPECT_EQ(GetValueW(Path(L"sub").c_str(), kFieldESizeDirect, 0, buf, sizeof buf, kFlagDelayIfSlow),
            kResultDelayed);
}

TEST_F(SizeLockRoutingTest, ARefreshClearsTheNetworkTable) {
  StartPlugin("[Locked Field]\r\nAllowDriveNetwork=1\r\n");
  MakeFile();
  freshness::SetDriveTypeForTesting([](text::TextView) { return 4; });  // a remote drive
  timesource::ManualClock::Use();
  EXPECT_EQ(Ask(file, kFieldLocked).rc, kResultChoice);
  win::FileHandle other(CreateFileW(fileW.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  auto lockText = [&] {
    char buf[64] = {};
    GetValueW(file.c_str(), kFieldLocked, 0, buf, sizeof buf, 0);
    return std::string(buf);
  };
  EXPECT_EQ(lockText(), "Access") << "kept from the first probe";
  Notify(kStateReadNewDir);
  EXPECT_EQ(lockText(), "Access") << "a directory read keeps the table";
  Notify(kStateRefreshPressed);
  EXPECT_EQ(lockText(), "Locked");
}

TEST_F(SizeLockRoutingTest, TheFirstDisplayDelayTakesField7Only) {
  StartPlugin(nullptr);
  MakeFile();
  timesource::ManualClock::Use();
  GetDefaultSortOrder(kFieldAge);
  char16_t buf[64];
  EXPECT_EQ(GetValueW(file.c_str(), kFieldESizeDirect, 0, buf, sizeof buf, kFlagDelayIfSlow), kResultFloat);
  EXPECT_EQ(GetValueW(file.c_str(), kFieldLocked, 0, buf, sizeof buf, kFlagDelayIfSlow), kResultDelayed)
      << "the lock column's own deferral";
  EXPECT_EQ(GetValueW(file.c_str(), kFieldESize, 0, buf, sizeof buf, kFlagDelayIfSlow), kResultDelayed);
  EXPECT_EQ(buf[0], u'\0');
  EXPECT_EQ(GetValueW(file.c_str(), kFieldESize, 0, buf, sizeof buf, kFlagDelayIfSlow), kResultFloat) << "once";
}

}  // namespace
}  // namespace plugin
