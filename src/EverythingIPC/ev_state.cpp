#include "EverythingIPC/ev_state.h"

#include <atomic>

#include "EverythingIPC/ev_client.h"
#include "KalimoProcs/time_source.h"

namespace everything {
namespace {

// The client's module record. The state an operation uses is published
// under a mutex held for one pointer copy, as the settings store does, rather
// than std::atomic<std::shared_ptr> (libstdc++ 12 releases that type's lock
// with relaxed ordering); the switches and numbers are lone atomics.
struct Module {
  std::mutex lock;
  std::shared_ptr<EvState> state;  // under lock
  text::Text instanceName;         // under lock
  std::atomic<bool> initialized{false};
  std::atomic<uint32_t> unloading{0};
  std::atomic<uint32_t> generation{0};
  std::atomic<uint32_t> timeoutMs{300};
  std::atomic<uint32_t> ttlMs{30000};
  std::atomic<bool> logSwitch{false};
};
Module g_module;

uint32_t NonNegative(int v) { return v < 0 ? 0u : uint32_t(v); }

}  // namespace

std::shared_ptr<EvState> CurrentState() {
  std::lock_guard guard(g_module.lock);
  return g_module.state;
}

bool Initialized() { return g_module.initialized.load(std::memory_order_acquire); }
bool Unloading() { return g_module.unloading.load(std::memory_order_acquire) != 0; }
uint32_t Generation() { return g_module.generation.load(std::memory_order_acquire); }
uint32_t TimeoutMs() { return g_module.timeoutMs.load(std::memory_order_relaxed); }
uint32_t CacheTtlMs() { return g_module.ttlMs.load(std::memory_order_relaxed); }
bool LogSwitch() { return g_module.logSwitch.load(std::memory_order_relaxed); }
void SetLogSwitch(bool on) { g_module.logSwitch.store(on, std::memory_order_relaxed); }

text::Text InstanceName() {
  std::lock_guard guard(g_module.lock);
  return g_module.instanceName;
}

EvCacheClock LookupClock() { return EvCacheClock{timesource::Ticks(), CacheTtlMs(), Generation()}; }
EvCacheClock StoreClock(uint32_t generation) { return EvCacheClock{timesource::Ticks(), CacheTtlMs(), generation}; }

void EvStartModule() {
  try {
    auto state = std::make_shared<EvState>();
    g_module.generation.store(0);
    g_module.unloading.store(0);
    {
      std::lock_guard guard(g_module.lock);
      g_module.state = std::move(state);
    }
    g_module.initialized.store(true, std::memory_order_release);
    EvForgetMissingService();
    System().start();
  } catch (...) {
    // No memory for the tables: the client stays off and every operation says false.
  }
}

void EvEndModule() {
  g_module.initialized.store(false, std::memory_order_release);
  // A thread still waiting in an exchange leaves at its next budget check.
  g_module.unloading.store(1, std::memory_order_release);
  std::shared_ptr<EvState> old;
  {
    std::lock_guard guard(g_module.lock);
    old.swap(g_module.state);
  }
  // Released outside the slot's lock: freed here unless an operation still
  // holds it, in which case that operation frees it when it leaves.
  old.reset();
  g_module.logSwitch.store(false);
  g_module.timeoutMs.store(300);
  g_module.ttlMs.store(30000);
  std::lock_guard guard(g_module.lock);
  g_module.instanceName.clear();
  g_module.instanceName.shrink_to_fit();
}

void EvConfigure(const EvSettings& settings) {
  // The instance name may have changed: its window is looked for anew.
  EvForgetMissingService();
  // A negative budget or lifetime read as unsigned would be weeks of waiting
  // or results that never expire; both count as 0.
  g_module.timeoutMs.store(NonNegative(settings.EverythingTimeoutMs), std::memory_order_relaxed);
  g_module.ttlMs.store(NonNegative(settings.EverythingCacheTTLMs), std::memory_order_relaxed);
  try {
    std::lock_guard guard(g_module.lock);
    g_module.instanceName = settings.InstanceName;
  } catch (...) {
  }
}

void EvBeginUnload() { g_module.unloading.exchange(1, std::memory_order_acq_rel); }

void EvInvalidateCache() {
  g_module.generation.fetch_add(1, std::memory_order_acq_rel);
  EvForgetMissingService();
}

}  // namespace everything
