#include "lock/lock_table.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "KalimoProcs/zero_pages.h"

namespace lockcol {
namespace {

constexpr size_t kSlots = 4096;
constexpr size_t kWays = 4;
constexpr uint64_t kGroupMask = kSlots / kWays - 1;

// All-zero bytes are an empty slot (no path hashes to 0), so the table comes
// from zero pages: InitLockTable runs inside the host's LoadLibrary and
// writes none of its 96 KiB there.
struct Slot {
  uint64_t hash;  // 0: empty
  uint64_t tick;
  LockState state;
};
using Table = zeropages::Array<Slot>;

// Readers touch the table only while they hold the lock, so DeleteLockTable
// can take it away under the lock and free it outside: no request can still be
// reading it. The mutex itself is never destroyed before the process ends.
struct NetTable {
  std::mutex lock;
  std::unique_ptr<Table> slots;
};
NetTable g_table;

// The four entries of `hash`'s group, next to each other.
Slot* GroupOf(Table& slots, uint64_t hash) { return &slots[size_t(hash & kGroupMask) * kWays]; }

// The probes under way, linked through their turns on the probers' stacks.
struct Turns {
  std::mutex lock;
  std::condition_variable ended;
  ProbeTurn* running = nullptr;
};
Turns g_turns;

bool PathRunning(uint64_t hash, text::TextView path) {
  for (const ProbeTurn* t = g_turns.running; t; t = t->next)
    if (t->hash == hash && text::EqualsAsciiNoCase(t->path, path)) return true;
  return false;
}

}  // namespace

uint64_t LockPathHash(text::TextView path) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char16_t c : path) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c | 0x20);
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h ? h : 1;
}

void InitLockTable() {
  auto fresh = std::make_unique<Table>(kSlots);
  std::lock_guard<std::mutex> guard(g_table.lock);
  g_table.slots.swap(fresh);
}

void DeleteLockTable() {
  std::unique_ptr<Table> old;
  std::lock_guard<std::mutex> guard(g_table.lock);
  old.swap(g_table.slots);
  // `old` is freed after the guard is released (destroyed in reverse order).
}

void ClearNetTable() {
  std::lock_guard<std::mutex> guard(g_table.lock);
  if (!g_table.slots) return;
  for (size_t i = 0; i < kSlots; ++i) (*g_table.slots)[i] = Slot{};
}

std::optional<LockState> LookupNetTable(uint64_t hash, uint64_t nowTicks, uint32_t lifetimeMs) {
  std::lock_guard<std::mutex> guard(g_table.lock);
  if (!g_table.slots) return std::nullopt;
  const Slot* group = GroupOf(*g_table.slots, hash);
  for (size_t i = 0; i < kWays; ++i) {
    const Slot& s = group[i];
    if (s.hash != hash) continue;
    if (nowTicks - s.tick >= lifetimeMs) return std::nullopt;
    return s.state;
  }
  return std::nullopt;
}

ProbeTurn::ProbeTurn(uint64_t pathHash, text::TextView p) : hash(pathHash), path(p) {
  std::unique_lock<std::mutex> guard(g_turns.lock);
  g_turns.ended.wait(guard, [&] { return !PathRunning(hash, path); });
  next = g_turns.running;
  g_turns.running = this;
}

ProbeTurn::~ProbeTurn() {
  {
    std::lock_guard<std::mutex> guard(g_turns.lock);
    ProbeTurn** link = &g_turns.running;
    while (*link != this) link = &(*link)->next;
    *link = next;
  }
  g_turns.ended.notify_all();
}

void StoreNetTable(uint64_t hash, LockState state, uint64_t nowTicks) {
  std::lock_guard<std::mutex> guard(g_table.lock);
  if (!g_table.slots) return;
  Slot* group = GroupOf(*g_table.slots, hash);
  Slot* target = nullptr;
  for (size_t i = 0; i < kWays && !target; ++i)
    if (group[i].hash == hash) target = &group[i];
  for (size_t i = 0; i < kWays && !target; ++i)
    if (group[i].hash == 0) target = &group[i];
  if (!target) {
    target = &group[0];
    for (size_t i = 1; i < kWays; ++i)
      if (nowTicks - group[i].tick > nowTicks - target->tick) target = &group[i];
  }
  *target = Slot{hash, nowTicks, state};
}

}  // namespace lockcol
