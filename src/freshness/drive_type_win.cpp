#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/drive_type.h"
#include "freshness/scan_rules.h"

namespace freshness {
namespace {

std::atomic<DriveTypeFn> g_forTesting{nullptr};

struct KnownType {
  text::Text key;
  int type = 0;
  uint64_t until = 0;  // tick count up to which the answer is used
};

// Drive types remembered for a short while, by root or by folder. A few
// at a time: a file manager shows two panels.
struct KnownTypes {
  static constexpr size_t kMax = 32;
  std::mutex mutex;
  std::vector<KnownType> entries;

  std::optional<int> Find(text::TextView key, uint64_t now) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const KnownType& k : entries)
      if (k.key == key && now < k.until) return k.type;
    return std::nullopt;
  }
  void Remember(text::TextView key, int type, uint64_t now) {
    std::lock_guard<std::mutex> lock(mutex);
    for (KnownType& k : entries)
      if (k.key == key) {
        k.type = type;
        k.until = now + kDriveTypeLifetimeMs;
        return;
      }
    if (entries.size() >= kMax) entries.clear();
    entries.push_back({text::Text(key), type, now + kDriveTypeLifetimeMs});
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
  }
};
KnownTypes g_roots;
KnownTypes g_parents;

using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// Looked up at run time: systems before Vista do not have it.
FinalPathFn FinalPathFunction() {
  static const FinalPathFn fn = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    return kernel ? reinterpret_cast<FinalPathFn>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")))
                  : nullptr;
  }();
  return fn;
}

// The final path of the folder, "\\?\" form included; empty when it cannot be had.
text::Text FinalPathOf(text::TextView path) {
  const FinalPathFn fn = FinalPathFunction();
  if (!fn) return {};
  const text::Text open = paths::ExactPath(path);
  win::FileHandle folder(CreateFileW(wide::W(open), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return {};
  std::wstring buffer(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD n = fn(folder.get(), buffer.data(), DWORD(buffer.size()), 0);
    if (n == 0) return {};
    if (n < buffer.size()) return wide::FromW(buffer.data(), n);
    buffer.assign(n + 1, L'\0');  // too small: n is the size it needs
  }
  return {};
}

}  // namespace

int DriveTypeOfRoot(text::TextView root) {
  if (DriveTypeFn fn = g_forTesting.load()) return fn(root);
  const uint64_t now = timesource::Ticks();
  if (std::optional<int> known = g_roots.Find(root, now)) return *known;
  const text::Text r(root);
  const int type = int(GetDriveTypeW(wide::W(r)));
  g_roots.Remember(root, type, now);
  return type;
}

int DriveTypeOf(text::TextView path) {
  if (DriveTypeFn fn = g_forTesting.load()) return fn(path);
  const std::optional<text::Text> root = DriveRootOf(path);
  if (!root) return kDriveFixed;
  return DriveTypeOfRoot(*root);
}

int DriveTypeWhereFolderIs(text::TextView path) {
  const text::Text final = FinalPathOf(path);
  return DriveTypeOf(final.empty() ? path : text::TextView(final));
}

int DriveTypeWhereParentIs(text::TextView path) {
  if (DriveTypeFn fn = g_forTesting.load()) return fn(path);
  const text::Text folder = NormalisedFolderPath(path);
  const size_t cut = folder.find_last_of(u'\\');
  // A root, or a path of no known form, has no parent to go by.
  if (cut == text::Text::npos || cut + 1 == folder.size() || !DriveRootOf(folder)) return DriveTypeWhereFolderIs(path);
  text::Text parent = folder.substr(0, cut);
  if (parent.size() == 2 && parent[1] == u':') parent += u'\\';
  if (parent.size() < DriveRootOf(folder)->size() - 1) return DriveTypeWhereFolderIs(path);  // "\\server\share"
  const uint64_t now = timesource::Ticks();
  if (std::optional<int> known = g_parents.Find(parent, now)) return *known;
  const int type = DriveTypeWhereFolderIs(parent);
  g_parents.Remember(parent, type, now);
  return type;
}

void ForgetDriveTypes() {
  g_roots.Clear();
  g_parents.Clear();
}

void SetDriveTypeForTesting(DriveTypeFn fn) { g_forTesting.store(fn); }

}  // namespace freshness
