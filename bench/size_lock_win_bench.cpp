// Cost of one "ESize" cell and one "Locked" cell of a file, and of a "Locked"
// cell answered from the network table, against one bare GetFileAttributesExW
// of the same path. The plugin runs in-process so that the drive-type seam can
// make the file's drive a network drive; the clock is held still so that the
// kept answer never expires during the run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/win_test_support.h"
#include "freshness/drive_type.h"
#include "plugin/entry_points.h"
#include "plugin/host_interface.h"

int main() {
  wintest::TempDir pluginDir, files;
  wintest::WriteFileBytes(pluginDir / L"Kalimo.ini", "[Locked Field]\r\nAllowDriveNetwork=1\r\n");
  const std::wstring file = files / L"data.bin";
  wintest::WriteFileBytes(file, std::string(123456, 'x'));
  timesource::ManualClock::Use();
  plugin::StartUp(pluginDir.Dir());

  const int calls = 20000, repeats = 7;
  const std::u16string path = wintest::U(file);
  WIN32_FILE_ATTRIBUTE_DATA data;
  alignas(8) char buf[2049];
  auto cell = [&](int field, int unit) { plugin::GetValueW(path.c_str(), field, unit, buf, sizeof buf, 0); };

  // The cheap operations take turns within each round, so that a slower
  // stretch of a shared machine weighs on the baseline and the cells alike;
  // each keeps its best round.
  double bare = 1e300, sizeBytes = 1e300, sizeReadable = 1e300, kept = 1e300;
  freshness::SetDriveTypeForTesting([](text::TextView) { return freshness::kDriveRemote; });
  cell(plugin::kFieldLocked, 0);  // probes once; the answer is kept (the clock stands still)
  for (int round = 0; round < repeats; ++round) {
    bare = std::min(bare, bench::NanosPerCall(calls, 1, [&] {
      GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
    }));
    // Flag 0 from a thread without a host window, as the host's background thread asks.
    sizeBytes = std::min(sizeBytes, bench::NanosPerCall(calls, 1, [&] { cell(plugin::kFieldESize, 0); }));
    sizeReadable = std::min(sizeReadable, bench::NanosPerCall(calls, 1, [&] { cell(plugin::kFieldESize, 4); }));
    kept = std::min(kept, bench::NanosPerCall(calls, 1, [&] { cell(plugin::kFieldLocked, 0); }));
  }
  freshness::SetDriveTypeForTesting(nullptr);
  // A probe of a file on a fixed drive opens it, and asks the drive type.
  const double locked = bench::NanosPerCall(calls / 40, 3, [&] { cell(plugin::kFieldLocked, 0); });
  const std::wstring root = file.substr(0, 3);
  const double driveType = bench::NanosPerCall(calls / 40, 3, [&] { GetDriveTypeW(root.c_str()); });

  std::printf("One cell of a file, best of %d rounds of %d calls (ratio to the bare attribute query):\n", repeats,
              calls);
  bench::Row("GetFileAttributesExW (baseline)", bare, bare);
  bench::Row("\"ESize\" cell, bytes", sizeBytes, bare);
  bench::Row("\"ESize\" cell, readable text", sizeReadable, bare);
  bench::Row("\"Locked\" cell kept in the network table", kept, bare);
  bench::Row("\"Locked\" cell of a file on a fixed drive", locked, bare);
  bench::Row("GetDriveTypeW of the drive's root alone", driveType, bare);
  std::printf("The kept cell takes the network drive type from the test seam: through GetDriveTypeW\n"
              "it would cost that last row more. The probe of a fixed-drive file asks it too.\n");

  plugin::PluginUnloading();
  plugin::ShutDown();
  timesource::SetForTesting(nullptr);
  return 0;
}
