/*
 * Holds one atomic pointer to the installed table; null, its initial value, makes each lookup fall
 * back to the platform's.
 */
#include "EverythingIPC/ev_system.h"

#include <atomic>

namespace everything {
namespace {
std::atomic<const EvSystem*> g_system{nullptr};
}

const EvSystem& System() {
  const EvSystem* s = g_system.load(std::memory_order_acquire);
  return s ? *s : PlatformSystem();
}

// Only the pointer is kept, so the table must outlive every call made through it.
void SetSystemForTesting(const EvSystem* system) { g_system.store(system, std::memory_order_release); }

}  // namespace everything
