// The host unloads and loads plugins again whenever the user changes the
// plugin configuration: every table the plugin made must go back each time.
#include <gtest/gtest.h>

#include "support/e2e_support.h"

namespace {

using namespace plugin;  // the host interface's numbers

// Loads the plugin, fills part of its tables, unloads it.
void UseOnce(const e2e::PluginInstall& install, const wintest::TempDir& tree) {
  e2e::LiveHost live(install);
  hostsim::Notify(live.host, kStateReadNewDir, tree.path);
  hostsim::ShowPanel(live.host, tree.path);
}

TEST(Unload, RepeatedLoadUseUnloadCyclesDoNotGrowPrivateMemory) {
  wintest::TempDir tree;
  for (int i = 0; i < 20; ++i) wintest::WriteFileBytes(tree / (L"f" + std::to_wstring(i) + L".txt"), "x");
  wintest::MakeDir(tree / L"sub");
  // A large directory cache makes a leaked table plain: 8 MB of slots a load.
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"Options", u"CacheArrLength", u"1000000"}}).c_str());

  UseOnce(install, tree);  // the first cycle settles what the process keeps anyway
  const size_t before = wintest::CommittedPrivateBytes();
  constexpr int kCycles = 30;
  for (int i = 0; i < kCycles; ++i) UseOnce(install, tree);
  const size_t after = wintest::CommittedPrivateBytes();

  const double grownMiB = (double(after) - double(before)) / (1024.0 * 1024.0);
  std::printf("private memory grew by %.1f MiB over %d cycles\n", grownMiB, kCycles);
  EXPECT_LT(grownMiB, 16.0) << "a table survives the unload (about 8 MiB a cycle)";
}

}  // namespace
