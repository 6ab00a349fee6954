#include "freshness/dir_cache.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "KalimoProcs/zero_pages.h"
#include "plugin/host_interface.h"

namespace freshness {

struct DirCache {
  static constexpr size_t kStripes = 64;
  uint32_t count = 0;
  // One pointer per slot, null until a path is first stored there: an unused
  // table costs 8 bytes a slot, not a full entry with five texts, and since
  // those bytes are zero pages that nobody has touched yet, allocating the
  // table at start-up costs no page faults either.
  zeropages::Array<CacheSlot*> slots;
  // Striped so the two host threads rarely wait on each other; a slot always
  // maps to the same stripe, which makes each slot access one unit.
  mutable std::array<std::mutex, kStripes> stripes;
  // The entries, owned per stripe and guarded by its lock. Releasing the
  // table frees them from here instead of walking every slot, which would
  // fault in the pages of slots that were never used.
  std::array<std::vector<std::unique_ptr<CacheSlot>>, kStripes> entries;

  std::atomic<bool> warmed{false};

  std::mutex& StripeOf(uint32_t slot) const { return stripes[slot % kStripes]; }
  // The entry of `slot`, made when the slot was never used; the caller holds its stripe.
  CacheSlot& EntryOf(uint32_t slot) {
    CacheSlot*& e = slots[slot];
    if (!e) {
      std::vector<std::unique_ptr<CacheSlot>>& owned = entries[slot % kStripes];
      owned.push_back(std::make_unique<CacheSlot>());
      e = owned.back().get();
    }
    return *e;
  }
};

void DirCacheDeleter::operator()(DirCache* cache) const { delete cache; }

namespace {

using plugin::kFieldAgeUpdateDirs;
using plugin::kFieldGroupName;
using plugin::kFieldType;
using plugin::kFieldTypeSort;
using plugin::kFieldUpdateDirsOnly;
using plugin::kResultOnDemand;
using plugin::IsAttributeField;
using plugin::IsFreshnessField;
constexpr DayStamp kOnDemandGap = daystamp::Seconds(0.5);

bool IsFresh(const CacheSlot& e, const CacheContext& ctx) {
  // FreshTime 0 is the stale mark whatever the lifetime; an age below zero
  // means the local clock went back (a DST change), and an entry must not
  // live an extra hour because of that.
  if (e.FreshTime == 0) return false;
  const DayStamp age = ctx.now - e.FreshTime;
  if (age < 0) return false;
  const bool shortLived = (e.Flags & kCacheStatusShown) && ctx.CurrentCacheTTL == ctx.CacheTTLSec;
  const DayStamp lifetime = shortLived ? ctx.CacheTTLSecForUpdatedDirs : ctx.CurrentCacheTTL;
  return age < lifetime;
}

size_t HeapBytes(const Text& s, const CacheSlot& owner) {
  const auto* data = reinterpret_cast<const char*>(s.data());
  const auto* begin = reinterpret_cast<const char*>(&owner);
  if (data >= begin && data < begin + sizeof(owner)) return 0;  // kept inside the string object
  return (s.capacity() + 1) * sizeof(char16_t);
}

// The process-wide table behind one lock held for a pointer copy, as the
// settings store keeps its snapshot: a request keeps its copy to its end.
struct ProcessTable {
  std::mutex lock;
  std::shared_ptr<DirCache> cache;
};
ProcessTable g_process;

}  // namespace

TextView CacheKeyOf(TextView path) {
  int backslashes = 0;
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == u'\\' && ++backslashes == 2) return path.substr(i + 1);
  }
  return path;
}

uint32_t Fnv1a32(TextView s) {
  uint32_t hash = 0x811c9dc5u;
  for (char16_t c : s) {
    hash = (hash ^ (c & 0xFFu)) * 16777619u;
    hash = (hash ^ (c >> 8)) * 16777619u;
  }
  return hash;
}

uint32_t CacheBucketOf(TextView path, uint32_t slotCount) {
  if (slotCount == 0) return 0;
  return Fnv1a32(CacheKeyOf(path)) % slotCount;
}

DirCachePtr CreateDirCache(int slots) {
  if (slots <= 0) return nullptr;
  const uint32_t count = static_cast<uint32_t>(slots < kMaxCacheSlots ? slots : kMaxCacheSlots);
  try {
    DirCachePtr cache(new DirCache);
    cache->slots = zeropages::Array<CacheSlot*>(count);
    cache->count = count;
    return cache;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

uint32_t DirCacheSlotCount(const DirCache* cache) { return cache ? cache->count : 0; }

DirCacheMemory MeasureDirCache(const DirCache* cache) {
  DirCacheMemory m;
  if (!cache) return m;
  m.tableBytes = sizeof(DirCache) + size_t(cache->count) * sizeof(CacheSlot*);
  for (size_t stripe = 0; stripe < DirCache::kStripes; ++stripe) {
    std::lock_guard lock(cache->stripes[stripe]);
    m.tableBytes += cache->entries[stripe].capacity() * sizeof(cache->entries[stripe][0]);
    for (const std::unique_ptr<CacheSlot>& owned : cache->entries[stripe]) {
      const CacheSlot* e = owned.get();
      ++m.entryCount;
      m.entryBytes += sizeof(CacheSlot) + HeapBytes(e->Key, *e) + HeapBytes(e->TypeText, *e) +
                      HeapBytes(e->TypeSortText, *e) + HeapBytes(e->GroupText, *e) +
                      HeapBytes(e->FreshText, *e);
    }
  }
  return m;
}

CacheLookup Lookup(DirCache* cache, TextView path, int field, const CacheContext& ctx) noexcept {
  if (!cache || ctx.CacheArrLength <= 0 || path.empty()) return {};
  const bool freshness = IsFreshnessField(field) && ctx.DirProcessingAllowed;
  const bool attributes = IsAttributeField(field) && ctx.UseCacheForAttributes && ctx.ChangeDirContext;
  if (!freshness && !attributes) return {};

  const uint32_t s = CacheBucketOf(path, cache->count);
  try {
    CacheLookup r;
    std::lock_guard lock(cache->StripeOf(s));
    const CacheSlot* e = cache->slots[s];
    if (!e || e->Key != path) return {};
    r.folderKnown = true;
    r.isFolder = (e->Flags & kCacheIsFolder) != 0;
    r.onDemand = e->LastResult == kResultOnDemand && ctx.now - ctx.LastCallTime > kOnDemandGap;

    // Type, type-sort and group texts have no lifetime.
    const auto hitWith = [&r](const Text& t) {
      r.text = t;
      r.hit = true;
    };
    if (field == kFieldType) {
      if (e->Flags & kCacheTypeValid) hitWith(e->TypeText);
      return r;
    }
    if (field == kFieldTypeSort) {
      if (e->Flags & kCacheTypeSortValid) hitWith(e->TypeSortText);
      return r;
    }
    if (field == kFieldGroupName) {
      if (e->Flags & kCacheGroupValid) hitWith(e->GroupText);
      return r;
    }

    const bool usable = (e->Flags & (kCacheFreshByAge | kCacheFreshByUpdate)) && IsFresh(*e, ctx) && !r.onDemand;
    if (!usable) return r;
    if (field == kFieldAgeUpdateDirs) {
      if (e->Flags & kCacheFreshByAge) {
        if (e->FreshMode == static_cast<uint8_t>(ctx.ModeCurrent)) hitWith(e->FreshText);
      } else {
        r.skipFreshWork = true;
      }
    } else {  // field 6: a field-1 text is of no use, but its scan counts
      hitWith((e->Flags & kCacheFreshByUpdate) ? e->FreshText : Text());
    }
    return r;
  } catch (...) {
    return {};  // a text copy that found no memory: answer as if nothing was cached
  }
}

void Store(DirCache* cache, TextView path, const CacheWrite& write) noexcept {
  if (!cache || path.empty()) return;
  const uint32_t s = CacheBucketOf(path, cache->count);
  try {
    std::lock_guard lock(cache->StripeOf(s));
    if (write.resultCodeOnly) {
      CacheSlot* e = cache->slots[s];
      if (e && e->Key == path && write.lastResult) e->LastResult = *write.lastResult;
      return;
    }

    CacheSlot& e = cache->EntryOf(s);
    if (e.Key != path) {
      // Key first: should it fail, the slot still holds its old path whole.
      e.Key.assign(path);
      e.Flags = write.isFolder ? kCacheIsFolder : 0;
      e.LastResult = 0;
    }
    if (write.typeText) {
      e.TypeText.assign(*write.typeText);
      e.Flags |= kCacheTypeValid;
    }
    if (write.typeSortText) {
      e.TypeSortText.assign(*write.typeSortText);
      e.Flags |= kCacheTypeSortValid;
    }
    if (write.fresh) {
      e.FreshText.assign(write.fresh->text);
      e.FreshTime = write.fresh->time;
      e.FreshMode = static_cast<uint8_t>(write.fresh->mode);
      e.Flags &= static_cast<uint8_t>(~(kCacheFreshByAge | kCacheFreshByUpdate | kCacheStatusShown));
      e.Flags |= write.fresh->storedBy;
      if (write.fresh->statusShown) e.Flags |= kCacheStatusShown;
    }
    if (write.lastResult) e.LastResult = *write.lastResult;
    if (write.groupText) {
      e.GroupText.assign(*write.groupText);
      e.Flags |= kCacheGroupValid;
    }
  } catch (...) {
    // Out of memory: every assignment above either completed or left its text
    // as it was, and a bit is set only after its text, so the slot stays whole.
  }
}

void InvalidateCacheUp(DirCache* cache, TextView folderPath) noexcept {
  if (!cache) return;
  TextView p = folderPath;
  for (;;) {
    const uint32_t s = CacheBucketOf(p, cache->count);
    {
      std::lock_guard lock(cache->StripeOf(s));
      CacheSlot* e = cache->slots[s];
      if (e && e->Key == p) e->FreshTime = 0;
    }
    const size_t cut = p.rfind(u'\\');
    if (cut == TextView::npos) return;
    TextView parent = p.substr(0, cut);
    if (parent.size() == 2 && parent[1] == u':') parent = p.substr(0, 3);  // keep "C:\"
    // Each step is shorter than the last, so the walk always ends.
    if (parent.size() <= 3) return;
    p = parent;
  }
}

std::optional<CacheSlot> PeekSlot(const DirCache* cache, TextView path) {
  if (!cache) return std::nullopt;
  const uint32_t s = CacheBucketOf(path, cache->count);
  std::lock_guard lock(cache->StripeOf(s));
  const CacheSlot* e = cache->slots[s];
  if (!e) return std::nullopt;
  return *e;
}

void AllocateDirCache(int slots) {
  std::shared_ptr<DirCache> fresh(CreateDirCache(slots).release(), DirCacheDeleter());
  std::lock_guard lock(g_process.lock);
  g_process.cache.swap(fresh);
  // The old table, if this held its last reference, is freed outside the lock.
}

std::shared_ptr<DirCache> ProcessDirCache() {
  std::lock_guard lock(g_process.lock);
  return g_process.cache;
}

void WarmProcessDirCache() {
  const std::shared_ptr<DirCache> cache = ProcessDirCache();
  if (!cache || cache->warmed.exchange(true)) return;
  if (size_t(cache->count) * sizeof(CacheSlot*) > kWarmedTableBytes) return;
  // One slot per page written with its own value, under its stripe's lock
  // as every other access: the page is then the process's own.
  constexpr uint32_t kSlotsPerPage = 4096 / sizeof(CacheSlot*);
  for (uint32_t s = 0; s < cache->count; s += kSlotsPerPage) {
    std::lock_guard lock(cache->StripeOf(s));
    CacheSlot* volatile& slot = cache->slots[s];
    CacheSlot* const value = slot;
    slot = value;
  }
}

void ReleaseDirCache() {
  std::shared_ptr<DirCache> old;
  std::lock_guard lock(g_process.lock);
  g_process.cache.swap(old);
}

}  // namespace freshness
