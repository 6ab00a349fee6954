#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/drive_type.h"

namespace freshness {
namespace {

std::atomic<DriveTypeFn> g_forTesting{nullptr};

struct KnownType {
  text::Text root;
  int type = 0;
  uint64_t until = 0;  // tick count up to which the answer is used
};

// A few roots at a time: a file manager shows two panels.
constexpr size_t kMaxKnownRoots = 32;

struct KnownTypes {
  std::mutex mutex;
  std::vector<KnownType> roots;
};
KnownTypes g_known;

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
  {
    std::lock_guard<std::mutex> lock(g_known.mutex);
    for (const KnownType& k : g_known.roots)
      if (k.root == root && now < k.until) return k.type;
  }
  const text::Text r(root);
  const int type = int(GetDriveTypeW(wide::W(r)));
  std::lock_guard<std::mutex> lock(g_known.mutex);
  for (KnownType& k : g_known.roots)
    if (k.root == root) {
      k.type = type;
      k.until = now + kDriveTypeLifetimeMs;
      return type;
    }
  if (g_known.roots.size() >= kMaxKnownRoots) g_known.roots.clear();
  g_known.roots.push_back({r, type, now + kDriveTypeLifetimeMs});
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

void ForgetDriveTypes() {
  std::lock_guard<std::mutex> lock(g_known.mutex);
  g_known.roots.clear();
}

void SetDriveTypeForTesting(DriveTypeFn fn) { g_forTesting.store(fn); }

}  // namespace freshness
