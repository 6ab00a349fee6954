#include "soak_tree_win.h"

#include <algorithm>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/win_test_support.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/item_probes.h"
#include "host.h"

namespace soak {

namespace {

using wintest::MakeDir;
using wintest::SetFileTicks;
using wintest::TicksAgo;
using wintest::WriteFileBytes;

constexpr double kHour = 3600;
constexpr int kBusyFolders = 6;
constexpr size_t kMostFilesPerFolder = 25;

// Every item of the stable part carries this date, folders included, so
// that a walk finds nothing to move there.
int64_t StableTicks() {
  daystamp::DayStamp when = 0;
  calendar::Compose({2019, 3, 4, 10, 20, 30, 0}, when);
  return freshness::DayStampToFileTime(when);
}

bool Dated(const std::wstring& path, int64_t ticks) { return SetFileTicks(path, ticks, ticks); }

template <typename Rng>
size_t Pick(Rng& rng, size_t n) {
  return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

std::vector<std::wstring> FilesIn(const std::wstring& dir) {
  std::vector<std::wstring> out;
  for (const auto& item : ListFolder(dir))
    if (!item.folder) out.push_back(dir + L"\\" + item.name);
  return out;
}

// A folder a change may move the times of, as it was before the change.
// While the change is made and its result read, the folder is held open
// (sharing everything), so that no date write of the plugin can slip in
// between: the times read after the change are the change's own.
struct Look {
  std::wstring path;       // where it is before the change
  std::wstring pathAfter;  // and after it (a rename)
  bool had = false;
  FolderTimes times = {};
  win::FileHandle hold = {};
};

enum class Hold { kNo, kYes };

Look LookAt(const std::wstring& path, Hold hold = Hold::kYes, const std::wstring& pathAfter = {}) {
  Look l{path, pathAfter.empty() ? path : pathAfter};
  if (hold == Hold::kYes)
    l.hold.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  l.had = ReadTimes(path, l.times);
  return l;
}

// A change is made only on folders held as it needs: a folder the plugin
// is writing right now is left for another time.
bool Held(const Look& l) { return bool(l.hold); }

// After the change: a folder whose times it moved, or that it made, is
// noted with the times it has now.
void Noted(Changer& c, const Look& l) {
  FolderTimes now;
  if (ReadTimes(l.pathAfter, now) && (!l.had || !(now == l.times)))
    c.own.push_back({FolderKey(wide::FromW(c.tree.busy), wide::FromW(l.pathAfter)), now});
}

// Deletes a file or a whole subtree by moving it out of the tree first. A
// deletion in place would end only when the last program that has the item
// open closes it (the plugin's probes open items sharing their deletion),
// and its folder's last-write time would move then, unseen by the changer.
// False when the item could not be moved (held open without that sharing).
bool Discard(Changer& c, const std::wstring& path) {
  const std::wstring gone = c.tree.trash + L"\\t" + std::to_wstring(++c.nameCounter);
  if (!MoveFileW(path.c_str(), gone.c_str())) return false;
  if (GetFileAttributesW(gone.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
    testsupport::RemoveTree(gone);
  else
    DeleteFileW(gone.c_str());
  return true;
}

bool IsHoldable(const Changer& c, const std::wstring& path) {
  for (const auto& h : c.tree.holdable)
    if (h == path) return true;
  return false;
}

}  // namespace

std::vector<ListedItem> ListFolder(const std::wstring& dir) {
  std::vector<ListedItem> out;
  WIN32_FIND_DATAW fd;
  win::FindHandle find(FindFirstFileW((dir + L"\\*").c_str(), &fd));
  if (!find) return out;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back({name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find.get(), &fd));
  return out;
}

bool ReadTimes(const std::wstring& folder, FolderTimes& times) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data)) return false;
  times = {calendar::FileTimeTicks(data.ftCreationTime), calendar::FileTimeTicks(data.ftLastWriteTime)};
  return true;
}

FolderSnapshot SnapshotFolders(const SoakTree& tree, const std::wstring& root) {
  const text::Text busy = wide::FromW(tree.busy);
  FolderSnapshot out;
  FolderTimes rootTimes;
  if (!ReadTimes(root, rootTimes)) return out;
  out[FolderKey(busy, wide::FromW(root))] = rootTimes;
  std::vector<std::wstring> pending{root};
  while (!pending.empty()) {
    const std::wstring dir = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW fd;
    HANDLE h = INVALID_HANDLE_VALUE;
    // A date write holds its folder open without sharing for a moment.
    for (int attempt = 0; attempt < 50 && h == INVALID_HANDLE_VALUE; ++attempt) {
      h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
      if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) break;
      if (h == INVALID_HANDLE_VALUE) Sleep(1);
    }
    if (h == INVALID_HANDLE_VALUE) continue;
    win::FindHandle find(h);
    do {
      const std::wstring name = fd.cFileName;
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      out[FolderKey(busy, wide::FromW(path))] = {calendar::FileTimeTicks(fd.ftCreationTime),
                                                 calendar::FileTimeTicks(fd.ftLastWriteTime)};
      pending.push_back(path);
    } while (FindNextFileW(h, &fd));
  }
  return out;
}

std::vector<std::wstring> ListFolders(const std::wstring& dir) {
  std::vector<std::wstring> out{dir};
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& item : ListFolder(out[i]))
      if (item.folder) out.push_back(out[i] + L"\\" + item.name);
  return out;
}

bool BuildTree(const std::wstring& root, SoakTree& t, std::string& error) {
  t.root = root;
  t.plugin = root + L"\\plugin";
  t.trash = root + L"\\trash";
  t.outside = root + L"\\outside";
  t.tree = root + L"\\tree";
  t.stable = t.tree + L"\\stable";
  t.busy = t.tree + L"\\busy";
  t.budget = t.tree + L"\\budget";
  t.deep = t.tree + L"\\deep";
  bool ok = MakeDir(t.plugin) && MakeDir(t.trash) && MakeDir(t.outside) && MakeDir(t.tree) && MakeDir(t.stable) && MakeDir(t.busy) &&
            MakeDir(t.budget);

  // Outside: folder dates far from their content, which a walk would move.
  for (int i = 0; i < 3; ++i) {
    const std::wstring o = t.outside + L"\\o" + std::to_wstring(i);
    ok = ok && MakeDir(o) && WriteFileBytes(o + L"\\new.txt", "new") && Dated(o, TicksAgo(100 * kHour));
  }

  // Stable: files of every kind the columns tell apart, one date throughout.
  const int64_t stable = StableTicks();
  struct StableItem {
    const wchar_t* name;
    DWORD attributes;  // 0: a folder
  } items[] = {{L"notes.txt", FILE_ATTRIBUTE_ARCHIVE},  {L"readme.md", FILE_ATTRIBUTE_ARCHIVE},
               {L"hidden.dat", FILE_ATTRIBUTE_HIDDEN}, {L"_build.log", FILE_ATTRIBUTE_ARCHIVE},
               {L"ro.txt", FILE_ATTRIBUTE_READONLY},   {L"src", 0},
               {L"plain", 0}};
  for (const auto& item : items) {
    const std::wstring p = t.stable + L"\\" + item.name;
    if (item.attributes == 0) {
      ok = ok && MakeDir(p) && WriteFileBytes(p + L"\\main.c", "int main() { return 0; }\n") &&
           Dated(p + L"\\main.c", stable) && Dated(p, stable);
      t.stableItems.push_back(p + L"\\main.c");
    } else {
      ok = ok && WriteFileBytes(p, std::string(1536, 's')) && Dated(p, stable) &&
           SetFileAttributesW(p.c_str(), item.attributes);
    }
    t.stableItems.push_back(p);
  }
  ok = ok && Dated(t.stable, stable);
  t.stableItems.push_back(t.stable);

  // Busy: a few folders with files of many ages, and files to hold.
  for (int i = 0; i < kBusyFolders; ++i) {
    const std::wstring d = t.busy + L"\\d" + std::to_wstring(i);
    ok = ok && MakeDir(d) && MakeDir(d + L"\\s0");
    for (int f = 0; f < 5; ++f) {
      const std::wstring p = d + L"\\f" + std::to_wstring(f) + L".txt";
      ok = ok && WriteFileBytes(p, std::string(size_t(100 * f + 1), 'b')) && Dated(p, TicksAgo((f * 7 + i) * kHour));
    }
  }
  for (int i = 0; i < 3; ++i) {
    const std::wstring h = t.busy + L"\\held" + std::to_wstring(i) + L".bin";
    ok = ok && WriteFileBytes(h, "held");
    t.holdable.push_back(h);
  }

  // Budget: more files than any walk may count; the folder newer than all of them.
  for (int i = 0; i < 3; ++i) {
    const std::wstring b = t.budget + L"\\b" + std::to_wstring(i);
    ok = ok && MakeDir(b);
    for (int f = 0; f < kBudgetFolderFiles; ++f) {
      const std::wstring p = b + L"\\f" + std::to_wstring(f) + L".txt";
      ok = ok && WriteFileBytes(p, "x") && Dated(p, TicksAgo(48 * kHour + f));
    }
    ok = ok && Dated(b, TicksAgo(kHour));
    t.budgetFolders.push_back(b);
  }
  if (!ok) error = "cannot build the soak's tree below " + hostsim::ToUtf8(root);
  return ok;
}

int BuildDeepTree(const SoakTree& t) {
  // Enough folders that the walk is still writing when the soak, which saw
  // its first line, takes the journal's lock.
  constexpr int kFolders = 200;
  MakeDir(t.deep);
  const int64_t old = TicksAgo(100 * kHour);
  for (int i = 0; i < kFolders; ++i) {
    const std::wstring d = t.deep + L"\\d" + std::to_wstring(i);
    MakeDir(d);
    for (int f = 0; f < 2; ++f) {
      const std::wstring p = d + L"\\f" + std::to_wstring(f);
      WriteFileBytes(p, "x");
      Dated(p, f == 0 ? TicksAgo(kHour + i) : old);
    }
    Dated(d, old);
  }
  Dated(t.deep, old);
  return kFolders + 1;
}

namespace {

void ReleaseFile(Changer& c) {
  {
    std::lock_guard<std::mutex> lock(c.held.mutex);
    c.held.path.clear();
    ++c.held.generation;
  }
  c.heldFile.reset();
}

// Folders two levels or more below busy: the top ones stay, so the tree
// keeps its shape however long the soak runs.
bool Removable(const Changer& c, const std::wstring& dir) {
  if (dir.size() <= c.tree.busy.size()) return false;
  return std::count(dir.begin() + ptrdiff_t(c.tree.busy.size()), dir.end(), L'\\') >= 2;
}

}  // namespace

void ReleaseHolds(Changer& c) {
  ReleaseFile(c);
  c.heldFolder.reset();
  c.holdFor = c.holdFolderFor = 0;
}

void ChangeOnce(Changer& c) {
  // Holds first: a held file stays held for a number of changes.
  if (c.holdFor > 0 && --c.holdFor == 0) ReleaseFile(c);
  if (c.holdFolderFor > 0 && --c.holdFolderFor == 0) c.heldFolder.reset();

  std::vector<std::wstring> folders = ListFolders(c.tree.busy);
  const std::wstring dir = folders[Pick(c.rng, folders.size())];
  const int op = int(Pick(c.rng, 100));
  if (op < 30) {
    const std::wstring p = dir + L"\\n" + std::to_wstring(++c.nameCounter) + L".txt";
    const Look folder = LookAt(dir);
    if (!Held(folder)) return;
    if (WriteFileBytes(p, std::string(Pick(c.rng, 5000), 'n'))) {
      ++c.counts.created;
      if (Pick(c.rng, 2)) Dated(p, TicksAgo(double(Pick(c.rng, 200)) * kHour));
    }
    Noted(c, folder);
  } else if (op < 50) {
    std::vector<std::wstring> files = FilesIn(dir);
    if (files.empty()) return;
    win::FileHandle f(CreateFileW(files[Pick(c.rng, files.size())].c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD n = 0;
    if (f && WriteFile(f.get(), "more", 4, &n, nullptr)) ++c.counts.written;
  } else if (op < 70) {
    std::vector<std::wstring> files = FilesIn(dir);
    size_t deletions = files.size() > kMostFilesPerFolder ? 5 : 1;
    const Look folder = LookAt(dir);
    if (!Held(folder)) return;
    for (size_t i = 0; i < deletions && !files.empty(); ++i) {
      const size_t k = Pick(c.rng, files.size());
      if (!IsHoldable(c, files[k]) && Discard(c, files[k])) ++c.counts.deleted;
      files.erase(files.begin() + ptrdiff_t(k));
    }
    Noted(c, folder);
  } else if (op < 75) {
    // A top folder of busy changes its name and back: dK <-> dK_r.
    std::vector<ListedItem> tops = ListFolder(c.tree.busy);
    std::vector<std::wstring> names;
    for (const auto& t : tops)
      if (t.folder) names.push_back(t.name);
    if (names.empty()) return;
    const std::wstring from = names[Pick(c.rng, names.size())];
    const bool renamed = from.size() > 2 && from.compare(from.size() - 2, 2, L"_r") == 0;
    const std::wstring to = renamed ? from.substr(0, from.size() - 2) : from + L"_r";
    const Look busy = LookAt(c.tree.busy);
    const Look moved = LookAt(c.tree.busy + L"\\" + from, Hold::kNo, c.tree.busy + L"\\" + to);
    if (!Held(busy)) return;
    if (MoveFileW(moved.path.c_str(), moved.pathAfter.c_str())) ++c.counts.renamed;
    Noted(c, busy);
    Noted(c, moved);
  } else if (op < 80) {
    const std::wstring sub = dir + L"\\s" + std::to_wstring(++c.nameCounter);
    if (Removable(c, dir) && Pick(c.rng, 2)) {
      const Look parent = LookAt(dir.substr(0, dir.find_last_of(L'\\')));
      if (!Held(parent)) return;
      if (Discard(c, dir)) ++c.counts.deleted;  // a whole subtree goes
      Noted(c, parent);
    } else {
      // A new folder is empty: no walk has a date to give it yet.
      const Look folder = LookAt(dir), made = LookAt(sub, Hold::kNo);
      if (!Held(folder)) return;
      if (MakeDir(sub)) ++c.counts.created;
      Noted(c, folder);
      Noted(c, made);
    }
  } else if (op < 92) {
    // A folder dated away from its content, later or earlier: walks move it back.
    const Look folder = LookAt(dir);
    if (!Held(folder)) return;
    if (Dated(dir, TicksAgo(double(Pick(c.rng, 200)) * kHour))) ++c.counts.redated;
    Noted(c, folder);
  } else if (op < 96) {
    const Look folder = LookAt(c.tree.budgetFolders[Pick(c.rng, c.tree.budgetFolders.size())]);
    if (!Held(folder)) return;
    if (Dated(folder.path, TicksAgo(double(Pick(c.rng, 60))))) ++c.counts.redated;
    Noted(c, folder);
  } else if (op < 98) {
    if (c.holdFor > 0) return;
    const std::wstring& h = c.tree.holdable[Pick(c.rng, c.tree.holdable.size())];
    HANDLE f = CreateFileW(h.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    c.heldFile.reset(f);
    // Published once it is open, withdrawn before it is closed.
    {
      std::lock_guard<std::mutex> lock(c.held.mutex);
      c.held.path = h;
      ++c.held.generation;
    }
    c.holdFor = 20 + int(Pick(c.rng, 200));
    ++c.counts.held;
  } else {
    if (c.holdFolderFor > 0 || dir == c.tree.busy) return;
    HANDLE f = CreateFileW(dir.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    c.heldFolder.reset(f);
    c.holdFolderFor = 10 + int(Pick(c.rng, 100));
    ++c.counts.heldFolders;
  }
}

}  // namespace soak
