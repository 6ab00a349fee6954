// Cost of one "ESize" cell and one "Locked" cell of a file, and of a "Locked"
// cell answered from the network table, against one bare GetFileAttributesExW
// of the same path. The plugin runs in-process so that the drive-type seam can
// make the file's drive a network drive; the clock is held still so that the
// kept answer never expires during the run.
#include <windows.h>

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

  const int calls = 20000, repeats = 5;
  const std::u16string path = wintest::U(file);
  WIN32_FILE_ATTRIBUTE_DATA data;
  alignas(8) char buf[2049];
  const double bare =
      bench::NanosPerCall(calls, repeats, [&] { GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data); });
  // Flag 0 from a thread without a host window, as the host's background thread asks.
  const double sizeBytes = bench::NanosPerCall(
      calls, repeats, [&] { plugin::GetValueW(path.c_str(), plugin::kFieldESize, 0, buf, sizeof buf, 0); });
  const double sizeReadable = bench::NanosPerCall(
      calls, repeats, [&] { plugin::GetValueW(path.c_str(), plugin::kFieldESize, 4, buf, sizeof buf, 0); });
  const double locked = bench::NanosPerCall(
      calls, repeats, [&] { plugin::GetValueW(path.c_str(), plugin::kFieldLocked, 0, buf, sizeof buf, 0); });
  const std::wstring root = file.substr(0, 3);
  const double driveType = bench::NanosPerCall(calls, repeats, [&] { GetDriveTypeW(root.c_str()); });

  freshness::SetDriveTypeForTesting([](text::TextView) { return freshness::kDriveRemote; });
  plugin::GetValueW(path.c_str(), plugin::kFieldLocked, 0, buf, sizeof buf, 0);  // probes once and keeps it
  const double kept = bench::NanosPerCall(
      calls, repeats, [&] { plugin::GetValueW(path.c_str(), plugin::kFieldLocked, 0, buf, sizeof buf, 0); });
  freshness::SetDriveTypeForTesting(nullptr);

  std::printf("One cell of a file, best of %d runs of %d calls (ratio to the bare attribute query):\n", repeats, calls);
  bench::Row("GetFileAttributesExW (baseline)", bare, bare);
  bench::Row("\"ESize\" cell, bytes", sizeBytes, bare);
  bench::Row("\"ESize\" cell, readable text", sizeReadable, bare);
  bench::Row("\"Locked\" cell (fixed drive: probes the file)", locked, bare);
  bench::Row("\"Locked\" cell kept in the network table", kept, bare);
  bench::Row("  of which: GetDriveTypeW of the root, for comparison", driveType, bare);
  std::printf("The kept cell takes its drive type from the test seam; through GetDriveTypeW it adds that row.\n");

  plugin::PluginUnloading();
  plugin::ShutDown();
  timesource::SetForTesting(nullptr);
  return 0;
}
