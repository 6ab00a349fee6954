#include <windows.h>

#include <atomic>

#include "KalimoProcs/wide_win.h"
#include "freshness/drive_type.h"

namespace freshness {
namespace {

std::atomic<DriveTypeFn> g_forTesting{nullptr};

}  // namespace

int DriveTypeOf(text::TextView path) {
  if (DriveTypeFn fn = g_forTesting.load()) return fn(path);
  const std::optional<text::Text> root = DriveRootOf(path);
  if (!root) return kDriveFixed;
  return int(GetDriveTypeW(wide::W(*root)));
}

void SetDriveTypeForTesting(DriveTypeFn fn) { g_forTesting.store(fn); }

}  // namespace freshness
