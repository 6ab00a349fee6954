#pragma once
// A plugin started in-process over a scratch folder that holds its settings
// file, with helpers to ask cells as the host does.
#include <gtest/gtest.h>

#include <string>

#include "KalimoProcs/time_source.h"
#include "KalimoProcs/win_test_support.h"
#include "plugin/entry_points.h"
#include "freshness/drive_type.h"
#include "plugin/pipeline.h"

namespace plugintest {

struct Answer {
  int rc = 0;
  std::u16string text;
};

// Starts the plugin beside `ini` (nullptr: no settings file, so the defaults
// are written) and shuts it down at the end.
struct PluginFixture : ::testing::Test {
  wintest::TempDir pluginDir;
  wintest::TempDir files;

  void StartPlugin(const char* ini = "") {
    if (ini) wintest::WriteFileBytes(pluginDir / L"Kalimo.ini", ini);
    plugin::StartUp(pluginDir.Dir());
  }
  void TearDown() override {
    plugin::ShutDown();
    plugin::SetScanForTesting(nullptr);
    freshness::SetDriveTypeForTesting(nullptr);
    timesource::SetForTesting(nullptr);
  }

  std::u16string Path(const std::wstring& name) const { return wintest::U(files / name); }

  static Answer Ask(const std::u16string& path, int field, int flags = 0) {
    char16_t buf[1025] = {};
    Answer a;
    a.rc = plugin::GetValueW(path.c_str(), field, 0, buf, 2049, flags);
    a.text = buf;
    return a;
  }
  static void Notify(int state) { plugin::SendStateInformationW(state, u"C:\\"); }
};

}  // namespace plugintest
