#include "config/settings_store.h"

#include <atomic>

namespace config {
namespace {

SnapshotPtr BuiltIn() {
  static const SnapshotPtr builtIn = std::make_shared<const Snapshot>();
  return builtIn;
}

std::atomic<SnapshotPtr>& Slot() {
  static std::atomic<SnapshotPtr> slot{BuiltIn()};
  return slot;
}

}  // namespace

SnapshotPtr Current() { return Slot().load(std::memory_order_acquire); }

void Publish(SnapshotPtr snapshot) {
  if (!snapshot) snapshot = BuiltIn();
  Slot().store(std::move(snapshot), std::memory_order_release);
}

}  // namespace config
