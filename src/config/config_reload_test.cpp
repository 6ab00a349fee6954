// A reload publishes while value requests read the settings on other threads:
// every read must see one whole snapshot, never parts of two loads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/config_test_util.h"
#include "config/ini_file.h"
#include "config/settings_startup.h"

namespace config {
namespace {

std::string FileWithCounter(int n) {
  std::string v = std::to_string(n);
  return "[Options]\r\nCacheArrLength=" + v + "\r\nLanguage=L" + v + "\r\n[Process Directories]\r\nDepthLevels=" + v +
         "\r\nExcludeDirs=d" + v + "\r\n";
}

struct ReaderResult {
  std::atomic<size_t> reads{0};
  size_t torn = 0;
  size_t backwards = 0;
};

void ReadUntil(const std::atomic<bool>& done, ReaderResult& result) {
  int last = -1;
  while (!done.load(std::memory_order_acquire)) {
    SnapshotPtr snap = Current();
    const Settings& s = snap->settings;
    const int n = s.options.CacheArrLength;
    ++result.reads;
    if (n == Settings{}.options.CacheArrLength) continue;  // the built-in snapshot before the first load
    const Text v = text::Decimal(n);
    bool whole = s.dirs.DepthLevels == n && s.options.Language == u"L" + v && s.languagePrefix == u"L" + v + u"_" &&
                 snap->excludes.ExcludeNames.size() == 1 && snap->excludes.ExcludeNames[0] == u"d" + v;
    if (!whole) ++result.torn;
    if (n < last) ++result.backwards;
    last = n;
    std::this_thread::yield();  // leave the loading thread its share of a small machine
  }
}

TEST(SettingsReload, ReadersAlwaysSeeOneWholeSnapshot) {
  testutil::TempDir dir;
  const Text path = testutil::TempDir::AsText(dir.File("Kalimo.ini"));
  constexpr int kReloads = 2000;
  Publish(nullptr);
  std::atomic<bool> done{false};
  ReaderResult results[2];
  std::thread first(ReadUntil, std::cref(done), std::ref(results[0]));
  std::thread second(ReadUntil, std::cref(done), std::ref(results[1]));
  // Reload until both readers have read many times during the reloads,
  // however the scheduler shares out the threads.
  constexpr size_t kReadsEach = 1000;
  int published = 0, i = 0;
  while (i < kReloads || results[0].reads < kReadsEach || results[1].reads < kReadsEach) {
    ++i;
    testutil::WriteBytes(dir.File("Kalimo.ini"), FileWithCounter(i));  // only this thread reads the file
    if (ReloadSettings(path)) ++published;
  }
  done.store(true, std::memory_order_release);
  first.join();
  second.join();
  EXPECT_EQ(published, i);
  for (const auto& r : results) {
    EXPECT_GE(r.reads, kReadsEach);
    EXPECT_EQ(r.torn, 0u);
    EXPECT_EQ(r.backwards, 0u);
  }
  EXPECT_EQ(Current()->settings.options.CacheArrLength, i);
  Publish(nullptr);
}

TEST(SettingsReload, AnUnreadableFileKeepsTheSettingsInForce) {
  testutil::TempDir dir;
  const Text path = testutil::TempDir::AsText(dir.File("Kalimo.ini"));
  ASSERT_TRUE(ReplaceFileContents(path, FileWithCounter(5)));
  ASSERT_TRUE(ReloadSettings(path));
  std::filesystem::remove(dir.File("Kalimo.ini"));
  EXPECT_FALSE(ReloadSettings(path));
  EXPECT_EQ(Current()->settings.options.CacheArrLength, 5);
  Publish(nullptr);
  EXPECT_EQ(Current()->settings.options.CacheArrLength, 65535);
}

}  // namespace
}  // namespace config
