// The tree walk of the freshness columns against the least a walk must do,
// a bare walk of the same tree that lists each folder as the walk does
// (FindFirstFileExW, basic information, large fetches): about 2,000 folders
// and 50,000 files, unlimited depth and budget, every folder date already in
// line (nothing to write). The walk reads directory listings only, so it
// should cost about what the listings cost.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KalimoProcs/win_test_support.h"
#include "bench_util.h"
#include "freshness/dir_scan.h"

namespace {

// The generated tree: 12 folders, 12 in each and 12 in each of those
// (1,884 with the root), 27 files in each of the deepest and 20 elsewhere.
int MakeTree(const std::wstring& dir, int level, int& files) {
  int folders = 1;
  const int count = level == 3 ? 27 : 20;
  for (int i = 0; i < count; ++i) {
    HANDLE h = CreateFileW((dir + L"\\file" + std::to_wstring(i) + L".dat").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    ++files;
  }
  if (level == 3) return folders;
  for (int i = 0; i < 12; ++i) {
    const std::wstring sub = dir + L"\\dir" + std::to_wstring(i);
    CreateDirectoryW(sub.c_str(), nullptr);
    folders += MakeTree(sub, level + 1, files);
  }
  return folders;
}

// The least a walk must do: list every folder, look at every entry's
// attributes and date.
template <typename Open>
void BareWalk(const std::wstring& dir, int64_t& newest, size_t& entries, Open open) {
  WIN32_FIND_DATAW fd;
  HANDLE h = open((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> subs;
  do {
    ++entries;
    const int64_t t = (int64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
    if (t > newest) newest = t;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && fd.cFileName[0] != L'.') subs.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  for (const auto& s : subs) BareWalk(dir + L"\\" + s, newest, entries, open);
}

void TreeWalk() {
  wintest::TempDir scratch;
  const std::wstring root = scratch.path.wstring() + L"\\tree";
  CreateDirectoryW(root.c_str(), nullptr);
  int files = 0;
  const int folders = MakeTree(root, 0, files);
  const std::u16string path = wintest::U(root);
  freshness::ScanContext context;  // no search service, nothing excluded, no cache
  bool walkFailed = false;
  auto walk = [&] {
    int budget = -1, status = 0;
    daystamp::DayStamp date = 0;
    if (!freshness::ScanDirTree(path, 100, budget, 2, date, status, false, context) ||
        status != freshness::kScanNoChange)
      walkFailed = true;
  };
  walk();  // brings every folder date in line once; the measured walks write nothing
  walkFailed = false;
  int64_t newest = 0;
  size_t entries = 0;
  auto plain = [&] {
    BareWalk(root, newest, entries, [](const wchar_t* p, WIN32_FIND_DATAW* fd) { return FindFirstFileW(p, fd); });
  };
  auto basic = [&] {
    BareWalk(root, newest, entries, [](const wchar_t* p, WIN32_FIND_DATAW* fd) {
      return FindFirstFileExW(p, FindExInfoBasic, fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    });
  };
  constexpr int kRounds = 5;
  const bench::Interleaved vsBasic = bench::Interleave(kRounds, 1, [&](int) { basic(); }, [&](int) { walk(); });
  const bench::Interleaved basicVsPlain = bench::Interleave(kRounds, 1, [&](int) { plain(); }, [&](int) { basic(); });
  std::printf("tree of %d folders and %d files, %d rounds\n", folders, files, kRounds);
  bench::Row row;
  row.figure = "tree walk, " + std::to_string(folders) + " folders, " + std::to_string(files) + " files";
  row.measured = bench::Duration(vsBasic.measured);
  row.baseline = "bare listing walk (the same FindFirstFileExW) " + bench::Duration(vsBasic.baseline);
  row.ratio = vsBasic.ratio;
  row.aim = 1.2;
  if (walkFailed) row.problem = "a walk failed or wrote a date";
  bench::Print(row);
  std::printf("bare walk with FindFirstFileExW (basic, large fetch): %s, %.2fx a bare walk with FindFirstFileW (%s)\n",
              bench::Duration(basicVsPlain.measured).c_str(), basicVsPlain.ratio,
              bench::Duration(basicVsPlain.baseline).c_str());
}

}  // namespace

int main() {
  TreeWalk();
  return 0;
}
