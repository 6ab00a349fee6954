#include "plugin/first_display_delay.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "EverythingIPC/ev_log.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/locale_text.h"
#include "KalimoProcs/time_source.h"
#include "plugin/host_interface.h"

namespace plugin::firstdisplay {
namespace {

constexpr uint64_t kBurstGapMs = 100;
constexpr int kBurstLength = 3;
constexpr uint64_t kArmLifetimeMs = 1000;
constexpr unsigned kKindSize = 1;
constexpr unsigned kKindAge = 2;
constexpr unsigned kBothKinds = kKindSize | kKindAge;

struct DelayState {
  bool enabled = false;  // between start-up and unload
  bool armed = false;
  text::Text path;  // empty until the first claim after arming
  unsigned kinds = 0;
  uint64_t armTime = 0;
  uint64_t burstTime = 0;  // 0: no request seen yet
  int burstCount = 0;
};

// The lock lives as long as the library (a mutex cannot be torn down under a
// racing caller); `enabled` marks the window in which the state is live.
std::mutex g_lock;
DelayState g_state;
// Whether g_state.armed may be set, readable without the lock: a claim while
// nothing is armed (nearly every request) then costs one load. Set under the
// lock before `armed`, cleared under it after.
std::atomic<bool> g_mayBeArmed{false};

void Disarm() {
  g_state.armed = false;
  g_mayBeArmed.store(false, std::memory_order_relaxed);
}

// Both times are read before taking the lock, so the other thread may have
// stored a slightly later one meanwhile; without sign, that counts as a
// small gap and not as an enormous one.
uint64_t Gap(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

void ArmAt(uint64_t t) {
  g_mayBeArmed.store(true, std::memory_order_relaxed);
  g_state.armed = true;
  g_state.path.clear();
  g_state.kinds = 0;
  g_state.armTime = t;
}

}  // namespace

void Enable() {
  std::lock_guard lock(g_lock);
  g_state = DelayState{};
  g_state.enabled = true;
  Disarm();
}

void Disable() {
  std::lock_guard lock(g_lock);
  g_state = DelayState{};
  Disarm();
}

void Arm() {
  const uint64_t t = timesource::Ticks();
  std::lock_guard lock(g_lock);
  if (g_state.enabled) ArmAt(t);
}

bool BurstDetector() {
  const uint64_t t = timesource::Ticks();
  std::lock_guard lock(g_lock);
  if (!g_state.enabled) return false;
  const bool sameBurst = g_state.burstTime != 0 && Gap(t, g_state.burstTime) <= kBurstGapMs;
  g_state.burstCount = sameBurst ? g_state.burstCount + 1 : 1;
  g_state.burstTime = t;
  if (g_state.burstCount < kBurstLength) return false;
  ArmAt(t);
  return true;
}

namespace {

bool ClaimUnderLock(text::TextView path, int field, int flags) {
  if ((flags & kFlagDelayIfSlow) == 0) return false;
  unsigned kind;
  if (field == kFieldAge || field == kFieldAgeUpdateDirs) {
    kind = kKindAge;
  } else if (field == kFieldESize) {
    kind = kKindSize;
  } else {
    return false;
  }
  if (!g_mayBeArmed.load(std::memory_order_relaxed)) return false;
  const uint64_t t = timesource::Ticks();

  std::lock_guard lock(g_lock);
  if (!g_state.enabled) return false;
  if (g_state.armed && Gap(t, g_state.armTime) > kArmLifetimeMs) Disarm();
  if (!g_state.armed) return false;
  // A kind claimed once is not claimed again while armed, whatever the path:
  // known before the path comparison, which costs more than a whole request.
  if (g_state.kinds & kind) return false;
  if (g_state.path.empty()) {
    try {
      g_state.path.assign(path);
    } catch (...) {
      return false;  // no memory for the path: simply do not delay
    }
    g_state.burstTime = 0;
    g_state.burstCount = 0;
  }
  // While the delay is bound to one path, every size and age request of the
  // panel compares its path with it: plain paths without the locale.
  if (!localetext::EqualIgnoringCase(path, g_state.path)) return false;
  g_state.kinds |= kind;
  if (g_state.kinds == kBothKinds) Disarm();
  return true;
}

}  // namespace

bool Claim(text::TextView path, int field, int flags) {
  if (!ClaimUnderLock(path, field, flags)) return false;
  // Logged after the lock is released: the log may be slow, the lock must not be.
  if (everything::EvLogEnabled())
    everything::EvLog("FirstDisplayDelay: field=" + std::to_string(field) + " flags=" + std::to_string(flags) +
                      " path=" + ansi::FromText(path));
  return true;
}

}  // namespace plugin::firstdisplay
