// "Age (Update Dirs)" of folders whose newest date comes from the search
// service (the stand-in, over 200 sibling folders), in-process: the walk's
// service path as it runs now (the drive check before the walk, the folder's
// times, the service's answer, the checks on that answer) against the same
// path without the checks (the folder's times, its drive letter's type and
// the service's answer), measured in turn. Every folder date is already in
// line, so nothing is written. A second figure shows what a folder costs
// whose service date would move it earlier: its own entries are read first.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EverythingIPC/ev_client.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "evstub_process_win.h"
#include "freshness/date_update.h"
#include "freshness/dir_scan.h"
#include "freshness/drive_type.h"
#include "freshness/item_probes.h"
#include "plugin/entry_points.h"

namespace {

constexpr int kSiblings = 200;
constexpr int kFiles = 5;
constexpr int64_t kHour = 36000000000LL;

freshness::FolderAgeAnswer ServiceAge(text::TextView path, bool notReparse, daystamp::DayStamp& newest) {
  switch (everything::EvFolderAgeAnswer(path, notReparse, newest)) {
    case everything::EvAgeAnswer::Answered: return freshness::FolderAgeAnswer::kAnswered;
    case everything::EvAgeAnswer::NoAnswer: return freshness::FolderAgeAnswer::kNoUsableAnswer;
    case everything::EvAgeAnswer::NoService: break;
  }
  return freshness::FolderAgeAnswer::kNoService;
}

}  // namespace

int main() {
  wintest::TempDir pluginDir, tree;
  const std::wstring parent = tree / L"parent";
  wintest::MakeDir(parent);
  const int64_t base = wintest::TicksAgo(30 * 24 * 3600) / 20000000 * 20000000;
  std::vector<std::wstring> folders;
  for (int i = 0; i < kSiblings; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"folder %04d", i);
    const std::wstring f = parent + L"\\" + name;
    folders.push_back(f);
    wintest::MakeDir(f);
    for (int j = 0; j < kFiles; ++j) {
      const std::wstring file = f + L"\\f" + std::to_wstring(j);
      wintest::WriteFileBytes(file, "x");
      const int64_t t = base - j * kHour;
      wintest::SetFileTicks(file, t, t);
    }
    wintest::SetFileTicks(f, base, base);  // in line with its newest file
  }
  evstub::StubProcess stub;
  std::string error;
  if (!evstub::StartStub(stub, {parent}, error)) {
    std::printf("cannot start the stand-in service: %s\n", error.c_str());
    return 1;
  }
  wintest::WriteFileBytes(pluginDir / L"Kalimo.ini", "[Everything]\r\nUseEverything=1\r\nEverythingTimeoutMs=60000\r\n");
  plugin::StartUp(pluginDir.Dir());

  // The second half: the service's index lags; a file saved since makes the
  // folder's own date newer than the service's answer, which would move it
  // earlier. The file is dated with the folder, so nothing is written.
  std::vector<std::u16string> inLine, lagging;
  for (int i = 0; i < kSiblings; ++i) {
    const std::u16string path = wintest::U(folders[size_t(i)]);
    if (i % 2 == 0) {
      inLine.push_back(path);
      continue;
    }
    const int64_t later = base + kHour;
    wintest::SetFileTicks(folders[size_t(i)] + L"\\f1", later, later);
    wintest::SetFileTicks(folders[size_t(i)], later, later);
    lagging.push_back(path);
  }

  freshness::ScanContext context;
  context.useEverything = true;
  context.folderAge = &ServiceAge;
  context.drives.network = context.drives.removable = context.drives.cdRom = false;  // the defaults
  int wrote = 0, unanswered = 0;
  // As the pipeline runs a walk for "Age (Update Dirs)" by default.
  auto walk = [&](const std::vector<std::u16string>& which) {
    for (const std::u16string& path : which) {
      if (!context.drives.Allows(freshness::DriveTypeWhereParentIs(path))) continue;
      int budget = 1500, status = 0;
      daystamp::DayStamp date = 0;
      freshness::ScanDirTree(path, 1, budget, 2, date, status, false, context);
      if (status != freshness::kScanNoChange) ++wrote;
    }
  };
  // The same folders by the service path without the checks: the drive
  // letter's type, the folder's times, the service's answer and the decision.
  auto serviceOnly = [&](const std::vector<std::u16string>& which) {
    for (const std::u16string& path : which) {
      if (!context.drives.Allows(freshness::DriveTypeOf(path))) continue;
      daystamp::DayStamp creation = 0, lastWrite = 0, newest = 0;
      uint32_t attributes = 0;
      if (!freshness::GetDirTimes(path, creation, lastWrite, attributes)) continue;
      if (freshness::DriveTypeOfRoot(paths::StripLongPathPrefix(path).substr(0, 3)) != freshness::kDriveFixed) continue;
      if (!everything::EvFolderAge(path, true, newest)) ++unanswered;
      freshness::DateInput in;
      in.creation = creation;
      in.lastWrite = lastWrite;
      in.newest = newest;
      in.creationMode = 2;
      in.margin = 60.0 / 86400.0;
      freshness::DecideDate(in);
    }
  };
  // The first pass fills the client's date table from one panel query.
  serviceOnly(inLine);
  serviceOnly(lagging);
  wrote = unanswered = 0;

  // Each timed pass goes over its folders several times: one pass over 100
  // folders is a few milliseconds, short enough for a busy machine to blur.
  constexpr int kRounds = 9, kRepeats = 10;
  auto repeated = [&](auto& op, const std::vector<std::u16string>& which) {
    return [&op, &which](int) {
      for (int r = 0; r < kRepeats; ++r) op(which);
    };
  };
  const bench::Interleaved inLineFigure = bench::Interleave(kRounds, int(inLine.size()) * kRepeats,
                                                            repeated(serviceOnly, inLine), repeated(walk, inLine));
  const bench::Interleaved laggingFigure = bench::Interleave(kRounds, int(lagging.size()) * kRepeats,
                                                             repeated(serviceOnly, lagging), repeated(walk, lagging));

  std::string problem;
  if (wrote) problem = std::to_string(wrote) + " walks reported a change";
  if (unanswered) problem += (problem.empty() ? "" : "; ") + std::to_string(unanswered) + " folders without a service answer";
  bench::Row row;
  row.figure = "\"Age (Update Dirs)\" (1) walk of a folder dated by the service";
  row.measured = bench::Duration(inLineFigure.measured);
  row.baseline = "service path without the checks " + bench::Duration(inLineFigure.baseline);
  row.ratio = inLineFigure.ratio;
  row.aim = 1.3;
  row.problem = problem;
  bench::Print(row);
  bench::Row lag;
  lag.figure = "the same, a service date older than the folder (its entries are read)";
  lag.measured = bench::Duration(laggingFigure.measured);
  lag.baseline = "service path without the checks " + bench::Duration(laggingFigure.baseline);
  lag.ratio = laggingFigure.ratio;
  lag.noAim = true;
  lag.problem = problem;
  bench::Print(lag);
  std::printf("%d sibling folders of %d files, %d rounds of %d passes; half dated in line with the service, half newer\n",
              kSiblings, kFiles, kRounds, kRepeats);
  const double listing = bench::TimeNs([&] {
    for (const std::u16string& path : lagging) {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileExW((wintest::Wd(path) + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
      if (h == INVALID_HANDLE_VALUE) continue;
      while (FindNextFileW(h, &fd)) {
      }
      FindClose(h);
    }
  }) / double(lagging.size());
  std::printf("a bare listing of such a folder: %s\n", bench::Duration(listing).c_str());

  plugin::PluginUnloading();
  plugin::ShutDown();
  evstub::StopStub(stub);
  return 0;
}
