#include "config/settings_store.h"

#include <mutex>

namespace config {
namespace {

// A mutex held for one pointer copy rather than std::atomic<std::shared_ptr>:
// libstdc++ 12 releases that type's internal lock with relaxed ordering after
// a load, a race that ThreadSanitizer reports and weakly ordered CPUs could
// expose.
struct Store {
  const SnapshotPtr builtIn = std::make_shared<const Snapshot>();
  std::mutex lock;
  SnapshotPtr current = builtIn;
};
Store g_store;

}  // namespace

SnapshotPtr Current() {
  std::lock_guard<std::mutex> guard(g_store.lock);
  return g_store.current;
}

void Publish(SnapshotPtr snapshot) {
  if (!snapshot) snapshot = g_store.builtIn;
  {
    std::lock_guard<std::mutex> guard(g_store.lock);
    g_store.current.swap(snapshot);
  }
  // The old snapshot, if this was its last owner, is freed here, outside the lock.
}

}  // namespace config
