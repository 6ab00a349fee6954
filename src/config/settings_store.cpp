#include "config/settings_store.h"

#include <mutex>

namespace config {
namespace {

SnapshotPtr BuiltIn() {
  static const SnapshotPtr builtIn = std::make_shared<const Snapshot>();
  return builtIn;
}

// A mutex held for one pointer copy rather than std::atomic<std::shared_ptr>:
// libstdc++ 12 releases that type's internal lock with relaxed ordering after
// a load, a race that ThreadSanitizer reports and weakly ordered CPUs could
// expose.
struct Slot {
  std::mutex lock;
  SnapshotPtr current = BuiltIn();
};

Slot& TheSlot() {
  static Slot slot;
  return slot;
}

}  // namespace

SnapshotPtr Current() {
  Slot& slot = TheSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.current;
}

void Publish(SnapshotPtr snapshot) {
  if (!snapshot) snapshot = BuiltIn();
  Slot& slot = TheSlot();
  {
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.current.swap(snapshot);
  }
  // The old snapshot, if this was its last owner, is freed here, outside the lock.
}

}  // namespace config
