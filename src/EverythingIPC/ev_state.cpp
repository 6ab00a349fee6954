#include "EverythingIPC/ev_state.h"

#include <atomic>

#include "EverythingIPC/ev_client.h"
#include "KalimoProcs/time_source.h"

namespace everything {
namespace {

// A mutex held for one pointer copy, as the settings store does, rather than
// std::atomic<std::shared_ptr> (libstdc++ 12 releases that type's lock with
// relaxed ordering).
struct StateSlot {
  std::mutex lock;
  std::shared_ptr<EvState> state;
};

StateSlot& Slot() {
  static StateSlot slot;
  return slot;
}

struct SettingsSlot {
  std::mutex lock;
  text::Text instanceName;
};

SettingsSlot& Settings() {
  static SettingsSlot slot;
  return slot;
}

std::atomic<bool> g_initialized{false};
std::atomic<uint32_t> g_unloading{0};
std::atomic<uint32_t> g_generation{0};
std::atomic<uint32_t> g_timeoutMs{300};
std::atomic<uint32_t> g_ttlMs{30000};
std::atomic<bool> g_logSwitch{false};

uint32_t NonNegative(int v) { return v < 0 ? 0u : uint32_t(v); }

}  // namespace

std::shared_ptr<EvState> CurrentState() {
  StateSlot& slot = Slot();
  std::lock_guard guard(slot.lock);
  return slot.state;
}

bool Initialized() { return g_initialized.load(std::memory_order_acquire); }
bool Unloading() { return g_unloading.load(std::memory_order_acquire) != 0; }
uint32_t Generation() { return g_generation.load(std::memory_order_acquire); }
uint32_t TimeoutMs() { return g_timeoutMs.load(std::memory_order_relaxed); }
uint32_t CacheTtlMs() { return g_ttlMs.load(std::memory_order_relaxed); }
bool LogSwitch() { return g_logSwitch.load(std::memory_order_relaxed); }
void SetLogSwitch(bool on) { g_logSwitch.store(on, std::memory_order_relaxed); }

text::Text InstanceName() {
  SettingsSlot& s = Settings();
  std::lock_guard guard(s.lock);
  return s.instanceName;
}

EvCacheClock LookupClock() { return EvCacheClock{timesource::Ticks(), CacheTtlMs(), Generation()}; }
EvCacheClock StoreClock(uint32_t generation) { return EvCacheClock{timesource::Ticks(), CacheTtlMs(), generation}; }

void EvStartModule() {
  try {
    auto state = std::make_shared<EvState>();
    g_generation.store(0);
    g_unloading.store(0);
    {
      StateSlot& slot = Slot();
      std::lock_guard guard(slot.lock);
      slot.state = std::move(state);
    }
    g_initialized.store(true, std::memory_order_release);
    System().start();
  } catch (...) {
    // No memory for the tables: the client stays off and every operation says false.
  }
}

void EvEndModule() {
  g_initialized.store(false, std::memory_order_release);
  // A thread still waiting in an exchange leaves at its next budget check.
  g_unloading.store(1, std::memory_order_release);
  std::shared_ptr<EvState> old;
  {
    StateSlot& slot = Slot();
    std::lock_guard guard(slot.lock);
    old.swap(slot.state);
  }
  // Released outside the slot's lock: freed here unless an operation still
  // holds it, in which case that operation frees it when it leaves.
  old.reset();
  g_logSwitch.store(false);
  g_timeoutMs.store(300);
  g_ttlMs.store(30000);
  SettingsSlot& s = Settings();
  std::lock_guard guard(s.lock);
  s.instanceName.clear();
  s.instanceName.shrink_to_fit();
}

void EvConfigure(const EvSettings& settings) {
  // A negative budget or lifetime read as unsigned would be weeks of waiting
  // or results that never expire; both count as 0.
  g_timeoutMs.store(NonNegative(settings.EverythingTimeoutMs), std::memory_order_relaxed);
  g_ttlMs.store(NonNegative(settings.EverythingCacheTTLMs), std::memory_order_relaxed);
  try {
    SettingsSlot& s = Settings();
    std::lock_guard guard(s.lock);
    s.instanceName = settings.InstanceName;
  } catch (...) {
  }
}

void EvBeginUnload() { g_unloading.exchange(1, std::memory_order_acq_rel); }

void EvInvalidateCache() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace everything
