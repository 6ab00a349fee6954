#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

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

void ForgetDriveTypes() {
  std::lock_guard<std::mutex> lock(g_known.mutex);
  g_known.roots.clear();
}

void SetDriveTypeForTesting(DriveTypeFn fn) { g_forTesting.store(fn); }

}  // namespace freshness
