#include "EverythingIPC/ev_cache.h"

namespace everything {
namespace {

bool Fresh(uint64_t now, uint64_t stored, uint32_t ttlMs) { return now - stored < uint64_t(ttlMs); }

// The entry of `key`'s slot, made when the slot was never used.
TEvCacheEntry& EntryFor(EvSlotTable& table, text::TextView key) {
  TEvCacheEntry*& e = table.slots[EvPathHash(key)];
  if (!e) {
    table.entries.push_back(std::make_unique<TEvCacheEntry>());
    e = table.entries.back().get();
  }
  return *e;
}

bool Valid(const TEvCacheEntry& e, text::TextView key, const EvCacheClock& c) {
  return e.Path == key && e.Generation == c.generation && Fresh(c.now, e.Tick, c.ttlMs);
}

// A slot taken over by another key or generation forgets what it held.
void Claim(TEvCacheEntry& e, text::TextView key, uint32_t generation) {
  if (e.Path != key || e.Generation != generation) {
    e.Path.assign(key);
    e.HasDate = false;
    e.HasSize = false;
  }
  e.Generation = generation;
}

size_t AttemptIndex(text::TextView parent) { return EvPathHash(parent) % kEvAttemptSlots; }

// A batch for `parent` started within the time to live, in this generation.
bool RecentBatch(const TEvPanelAttempt& slot, text::TextView parent, const EvCacheClock& c) {
  return slot.Generation == c.generation && slot.Path == parent && Fresh(c.now, slot.Tick, c.ttlMs);
}

}  // namespace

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

void DateStore(EvTables& t, text::TextView key, daystamp::DayStamp date, const EvCacheClock& c) {
  TEvCacheEntry& e = EntryFor(t.dates, key);
  Claim(e, key, c.generation);
  e.Date = date;
  e.HasDate = true;
  e.Tick = c.now;
}

bool SizeLookup(const EvTables& t, text::TextView key, const EvCacheClock& c, int64_t& size) {
  const TEvCacheEntry* e = t.sizes.slots[EvPathHash(key)];
  if (!e || !Valid(*e, key, c) || !e->HasSize) return false;
  size = e->Size;
  return true;
}

void SizeStore(EvTables& t, text::TextView key, int64_t size, const EvCacheClock& c) {
  TEvCacheEntry& e = EntryFor(t.sizes, key);
  Claim(e, key, c.generation);
  e.Size = size;
  e.HasSize = true;
  e.Tick = c.now;
}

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
  slot.Sizes.clear();
  return true;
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
