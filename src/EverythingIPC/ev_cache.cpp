/*
 * Keeps query results in direct-mapped tables and bounds the memory their names take. A store goes
 * through Claim, which takes over the key's slot and charges the key to the table's unit count; a
 * lookup trusts a slot only when key, generation and age all match. Size batches have their own
 * path: ClaimPanelAttempt resets a slot, KeepBatchSize fills it, and PanelSizeLookup reads it
 * while the batch is recent. The unit counters must move together with the texts they count, or
 * the bounds stop holding.
 */
#include "EverythingIPC/ev_cache.h"

namespace everything {
namespace {

// Age must be strictly below the limit: stored at 1000 with a limit of 5000, an entry is fresh at
// 5999 and stale at 6000. A limit of 0 makes nothing fresh.
bool Fresh(uint64_t now, uint64_t stored, uint32_t ttlMs) { return now - stored < uint64_t(ttlMs); }

bool Valid(const TEvCacheEntry& e, text::TextView key, const EvCacheClock& c) {
  return e.Path == key && e.Generation == c.generation && Fresh(c.now, e.Tick, c.ttlMs);
}

// The units are subtracted while Path still has its length. Date and Size keep their old values,
// so the flags alone say whether they count.
void Forget(EvSlotTable& table, TEvCacheEntry& e) {
  table.keyUnits -= e.Path.size();
  e.Path = text::Text();  // its memory goes with it
  e.HasDate = false;
  e.HasSize = false;
}

// Expired entries give their keys back; at most once per interval, because
// it visits every entry.
void Sweep(EvSlotTable& table, const EvCacheClock& c) {
  if (table.swept && c.now - table.lastSweep < kSweepIntervalMs) return;
  table.swept = true;
  table.lastSweep = c.now;
  // Swept entries stay allocated, because the slots still point at them.
  for (const auto& e : table.entries)
    if (!e->Path.empty() && !Fresh(c.now, e->Tick, c.ttlMs)) Forget(table, *e);
}

// The entry of `key`'s slot, claimed for it (made when the slot was never
// used); a slot taken over by another key or generation forgets what it held.
// Null when the table's keys would pass their bound.
TEvCacheEntry* Claim(EvSlotTable& table, text::TextView key, const EvCacheClock& c) {
  TEvCacheEntry*& e = table.slots[EvPathHash(key)];
  // The slot's present key counts as already given back, since the new one replaces it: with
  // 2,097,150 units held, swapping a 10-unit key for a 12-unit one just reaches the bound and
  // fits.
  auto fits = [&] { return table.keyUnits - (e ? e->Path.size() : 0) + key.size() <= kMaxTableKeyUnits; };
  if (!(e && e->Path == key) && !fits()) {
    Sweep(table, c);
    // Asked afresh, as the sweep may have emptied this very slot too.
    if (!fits()) return nullptr;
  }
  if (!e) {
    table.entries.push_back(std::make_unique<TEvCacheEntry>());
    // Growth of the vector moves the owning pointers, not the entries, so addresses kept in slots
    // stay valid.
    e = table.entries.back().get();
  }
  if (e->Path != key || e->Generation != c.generation) {
    Forget(table, *e);
    e->Path = text::Text(key);  // sized to the key: no long name's memory stays behind
    table.keyUnits += key.size();
  }
  e->Generation = c.generation;
  return e;
}

void ForgetBatchSizes(EvTables& t, TEvPanelAttempt& slot) {
  t.batchUnits -= slot.SizesUnits;
  slot.SizesUnits = 0;
  std::unordered_map<text::Text, int64_t>().swap(slot.Sizes);
}

size_t AttemptIndex(text::TextView parent) { return EvPathHash(parent) % kEvAttemptSlots; }

// A batch for `parent` started within the time to live, in this generation.
bool RecentBatch(const TEvPanelAttempt& slot, text::TextView parent, const EvCacheClock& c) {
  return slot.Generation == c.generation && slot.Path == parent && Fresh(c.now, slot.Tick, c.ttlMs);
}

}  // namespace

// The mask keeps the result within 0..16383, so callers index the slots without a range check.
uint32_t EvPathHash(text::TextView key) {
  uint32_t h = 0x811C9DC5u;
  for (char16_t u : key) h = (h ^ uint32_t(u)) * 0x01000193u;
  return h & kEvHashMask;
}

bool DateLookup(const EvTables& t, text::TextView key, const EvCacheClock& c, daystamp::DayStamp& date) {
  const TEvCacheEntry* e = t.dates.slots[EvPathHash(key)];
  if (!e || !Valid(*e, key, c) || !e->HasDate) return false;
  date = e->Date;
  return true;
}

// Storing again restarts the entry's time to live.
void DateStore(EvTables& t, text::TextView key, daystamp::DayStamp date, const EvCacheClock& c) {
  TEvCacheEntry* e = Claim(t.dates, key, c);
  if (!e) return;
  e->Date = date;
  e->HasDate = true;
  e->Tick = c.now;
}

bool SizeLookup(const EvTables& t, text::TextView key, const EvCacheClock& c, int64_t& size) {
  const TEvCacheEntry* e = t.sizes.slots[EvPathHash(key)];
  if (!e || !Valid(*e, key, c) || !e->HasSize) return false;
  size = e->Size;
  return true;
}

void SizeStore(EvTables& t, text::TextView key, int64_t size, const EvCacheClock& c) {
  TEvCacheEntry* e = Claim(t.sizes, key, c);
  if (!e) return;
  e->Size = size;
  e->HasSize = true;
  e->Tick = c.now;
}

// Different parents can share one of the 32 slots, so a caller must compare Path before using the
// batch.
TEvPanelAttempt& PanelAttemptSlot(EvTables& t, text::TextView parent, int kind) {
  return t.attempts[size_t(kind)][AttemptIndex(parent)];
}

bool ClaimPanelAttempt(EvTables& t, text::TextView parent, int kind, const EvCacheClock& c, uint32_t remainingMs) {
  if (parent.empty() || c.ttlMs == 0 || remainingMs == 0) return false;
  TEvPanelAttempt& slot = PanelAttemptSlot(t, parent, kind);
  if (RecentBatch(slot, parent, c)) return false;
  slot.Path.assign(parent);
  slot.Generation = c.generation;
  slot.Tick = c.now;
  slot.Passes = 0;
  slot.Done = false;
  slot.Excluded.clear();
  ForgetBatchSizes(t, slot);
  // The slot just reset has no units left, so the loop passes over it.
  if (kind == kPanelKindSize)
    for (TEvPanelAttempt& other : t.attempts[size_t(kPanelKindSize)])
      if (other.SizesUnits && !(other.Generation == c.generation && Fresh(c.now, other.Tick, c.ttlMs)))
        ForgetBatchSizes(t, other);
  return true;
}

void KeepBatchSize(EvTables& t, TEvPanelAttempt& batch, text::TextView name, int64_t size) {
  const size_t units = name.size() + kBatchEntryUnits;
  if (t.batchUnits + units > kMaxBatchNameUnits) return;
  // A repeated name replaces its size without being charged twice; a new 40-unit name costs 72.
  auto [it, added] = batch.Sizes.try_emplace(text::Text(name), size);
  if (!added) {
    it->second = size;
    return;
  }
  batch.SizesUnits += units;
  t.batchUnits += units;
}

bool PanelSizeLookup(const EvTables& t, text::TextView parent, text::TextView key, const EvCacheClock& c,
                     int64_t& size) {
  const TEvPanelAttempt& slot = t.attempts[size_t(kPanelKindSize)][AttemptIndex(parent)];
  if (!RecentBatch(slot, parent, c)) return false;
  const auto it = slot.Sizes.find(text::Text(key));
  if (it == slot.Sizes.end()) return false;
  size = it->second;
  return true;
}

}  // namespace everything
