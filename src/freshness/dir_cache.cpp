#include "freshness/dir_cache.h"

#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "KalimoProcs/zero_pages.h"
#include "freshness/dir_cache_entry.h"
#include "plugin/host_interface.h"

namespace freshness {

using namespace cacheentry;

struct DirCache {
  static constexpr size_t kStripes = 64;
  uint32_t count = 0;
  // One pointer per slot, null until a path is first stored there: an unused
  // table costs 8 bytes a slot, and since those bytes are zero pages that
  // nobody has touched yet, allocating the table at start-up costs no page
  // faults either.
  zeropages::Array<Entry*> slots;
  // Striped so the two host threads rarely wait on each other; a slot always
  // maps to the same stripe, which makes each slot access one unit.
  mutable std::array<std::mutex, kStripes> stripes;
  // The entries, listed per stripe and guarded by its lock. Releasing the
  // table frees them from here instead of walking every slot, which would
  // fault in the pages of slots that were never used.
  std::array<std::vector<Entry*>, kStripes> entries;
  // The folder part last stored, which the next items of a panel share.
  std::mutex lastFolderLock;
  Folder* lastFolder = nullptr;

  std::atomic<bool> warmed{false};

  ~DirCache() {
    for (std::vector<Entry*>& list : entries)
      for (Entry* e : list) FreeEntry(e);
    Release(lastFolder);
  }

  std::mutex& StripeOf(uint32_t slot) const { return stripes[slot % kStripes]; }

  // The shared folder part `text`, held once more for the caller; null when
  // there is no memory for a new one.
  Folder* HoldFolder(TextView text) {
    Folder* replaced = nullptr;
    Folder* f = nullptr;
    {
      std::lock_guard lock(lastFolderLock);
      if (lastFolder && lastFolder->Text() == text) {
        f = lastFolder;
      } else {
        f = NewFolder(text);  // held once, as the last folder
        if (!f) return nullptr;
        replaced = lastFolder;
        lastFolder = f;
      }
      Hold(f);
    }
    Release(replaced);
    return f;
  }

  // Puts `fresh` in `slot` in place of its entry, if any, which is freed; the
  // caller holds the slot's stripe. Throws (leaving everything as it was)
  // only when a first entry cannot be listed.
  void Replace(uint32_t slot, Entry* fresh) {
    std::vector<Entry*>& list = entries[slot % kStripes];
    Entry*& held = slots[slot];
    if (held) {
      fresh->owned = held->owned;
    } else {
      fresh->owned = uint32_t(list.size());
      list.push_back(fresh);
    }
    list[fresh->owned] = fresh;
    Entry* old = held;
    held = fresh;
    FreeEntry(old);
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

bool IsFresh(const Entry& e, const CacheContext& ctx) {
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
    cache->slots = zeropages::Array<Entry*>(count);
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
  m.tableBytes = sizeof(DirCache) + size_t(cache->count) * sizeof(Entry*);
  std::set<const Folder*> folders;
  for (size_t stripe = 0; stripe < DirCache::kStripes; ++stripe) {
    std::lock_guard lock(cache->stripes[stripe]);
    m.tableBytes += cache->entries[stripe].capacity() * sizeof(Entry*);
    for (const Entry* e : cache->entries[stripe]) {
      ++m.entryCount;
      m.entryBytes += e->Bytes();
      // A shared folder part counts once, and only while it is in use.
      if (e->folder && folders.insert(e->folder).second)
        m.entryBytes += sizeof(Folder) + e->folder->length * sizeof(char16_t);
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
    const Entry* e = cache->slots[s];
    if (!e || !e->Holds(path)) return {};
    r.folderKnown = true;
    r.isFolder = (e->Flags & kCacheIsFolder) != 0;
    r.onDemand = e->LastResult == kResultOnDemand && ctx.now - ctx.LastCallTime > kOnDemandGap;

    // Type, type-sort and group texts have no lifetime.
    const auto hitWith = [&r](TextView t) {
      r.text.assign(t);
      r.hit = true;
    };
    if (field == kFieldType) {
      if (e->Flags & kCacheTypeValid) hitWith(e->TextAt(kTypeText));
      return r;
    }
    if (field == kFieldTypeSort) {
      if (e->Flags & kCacheTypeSortValid) hitWith(e->TextAt(kTypeSortText));
      return r;
    }
    if (field == kFieldGroupName) {
      if (e->Flags & kCacheGroupValid) hitWith(e->TextAt(kGroupText));
      return r;
    }

    const bool usable = (e->Flags & (kCacheFreshByAge | kCacheFreshByUpdate)) && IsFresh(*e, ctx) && !r.onDemand;
    if (!usable) return r;
    if (field == kFieldAgeUpdateDirs) {
      if (e->Flags & kCacheFreshByAge) {
        if (e->FreshMode == static_cast<uint8_t>(ctx.ModeCurrent)) hitWith(e->TextAt(kFreshText));
      } else {
        r.skipFreshWork = true;
      }
    } else {  // field 6: a field-1 text is of no use, but its scan counts
      hitWith((e->Flags & kCacheFreshByUpdate) ? e->TextAt(kFreshText) : TextView());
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
    Entry* e = cache->slots[s];
    const bool holdsPath = e && e->Holds(path);
    if (write.resultCodeOnly) {
      if (holdsPath && write.lastResult) e->LastResult = *write.lastResult;
      return;
    }

    // The entry as it is to be: a slot taken over keeps none of the old
    // path's texts, and its date and mode stay but count for nothing.
    Entry next{};
    std::array<TextView, kTextCount> texts{};
    // A reference to the folder part that this store has taken and not yet
    // handed to an entry.
    std::unique_ptr<Folder, decltype(&Release)> taken(nullptr, &Release);
    if (holdsPath) {
      next = *e;
      for (size_t i = 0; i < kTextCount; ++i) texts[i] = e->TextAt(i);
    } else {
      if (e) {
        next.FreshTime = e->FreshTime;
        next.FreshMode = e->FreshMode;
      }
      const size_t folderLength = FolderLength(path);
      // Without memory for the folder part, the entry holds the path whole.
      if (folderLength > 0) taken.reset(cache->HoldFolder(path.substr(0, folderLength)));
      next.folder = taken.get();
      texts[kName] = taken ? path.substr(folderLength) : path;
      next.Flags = write.isFolder ? kCacheIsFolder : 0;
      next.LastResult = 0;
    }
    // Whether any text is written, which a result code alone does not.
    const bool textsChanged = write.typeText || write.typeSortText || write.fresh || write.groupText;
    if (write.typeText) {
      texts[kTypeText] = *write.typeText;
      next.Flags |= kCacheTypeValid;
    }
    if (write.typeSortText) {
      texts[kTypeSortText] = *write.typeSortText;
      next.Flags |= kCacheTypeSortValid;
    }
    if (write.fresh) {
      texts[kFreshText] = write.fresh->text;
      next.FreshTime = write.fresh->time;
      next.FreshMode = static_cast<uint8_t>(write.fresh->mode);
      next.Flags &= static_cast<uint8_t>(~(kCacheFreshByAge | kCacheFreshByUpdate | kCacheStatusShown));
      next.Flags |= write.fresh->storedBy;
      if (write.fresh->statusShown) next.Flags |= kCacheStatusShown;
    }
    if (write.lastResult) next.LastResult = *write.lastResult;
    if (write.groupText) {
      texts[kGroupText] = *write.groupText;
      next.Flags |= kCacheGroupValid;
    }

    size_t units = 0;
    for (const TextView& t : texts) {
      if (t.size() > kMaxTextUnits) return;
      units += t.size();
    }
    if (e && units <= e->capacity) {
      next.owned = e->owned;
      next.capacity = e->capacity;
      if (!holdsPath) {
        Release(e->folder);
        *e = next;
        taken.release();  // now the entry's
        WriteTexts(*e, texts);  // all of them from the caller
        return;
      }
      if (!textsChanged) {
        *e = next;  // the fixed fields; the texts stay where they are
        return;
      }
      // Kept texts lie in the entry itself: gather them first, then write.
      char16_t small[512];
      Text large;
      char16_t* gathered = small;
      if (units > std::size(small)) {
        large.resize(units);
        gathered = large.data();
      }
      char16_t* out = gathered;
      for (TextView& t : texts) {
        if (!t.empty()) std::memcpy(out, t.data(), t.size() * sizeof(char16_t));
        t = TextView(out, t.size());
        out += t.size();
      }
      *e = next;
      WriteTexts(*e, texts);
      return;
    }
    Entry* fresh = NewEntry(units);
    if (!fresh) return;  // no memory: the slot stays as it was
    const uint32_t capacity = fresh->capacity;
    *fresh = next;
    fresh->capacity = capacity;
    // The new entry holds the folder part of its own: the old entry's goes with it.
    if (holdsPath) Hold(fresh->folder);
    taken.release();
    WriteTexts(*fresh, texts);  // the old entry's texts are still there to copy
    try {
      cache->Replace(s, fresh);
    } catch (...) {
      FreeEntry(fresh);
      throw;
    }
  } catch (...) {
    // Out of memory: the slot keeps its old entry whole.
  }
}

void InvalidateCacheUp(DirCache* cache, TextView folderPath) noexcept {
  if (!cache) return;
  TextView p = folderPath;
  for (;;) {
    const uint32_t s = CacheBucketOf(p, cache->count);
    {
      std::lock_guard lock(cache->StripeOf(s));
      Entry* e = cache->slots[s];
      if (e && e->Holds(p)) e->FreshTime = 0;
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
  const Entry* e = cache->slots[s];
  if (!e) return std::nullopt;
  CacheSlot slot;
  slot.Key = e->Key();
  slot.TypeText = e->TextAt(kTypeText);
  slot.TypeSortText = e->TextAt(kTypeSortText);
  slot.GroupText = e->TextAt(kGroupText);
  slot.FreshText = e->TextAt(kFreshText);
  slot.FreshTime = e->FreshTime;
  slot.LastResult = e->LastResult;
  slot.Flags = e->Flags;
  slot.FreshMode = e->FreshMode;
  return slot;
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
  if (size_t(cache->count) * sizeof(Entry*) > kWarmedTableBytes) return;
  // One slot per page written with its own value, under its stripe's lock
  // as every other access: the page is then the process's own.
  constexpr uint32_t kSlotsPerPage = 4096 / sizeof(Entry*);
  for (uint32_t s = 0; s < cache->count; s += kSlotsPerPage) {
    std::lock_guard lock(cache->StripeOf(s));
    Entry* volatile& slot = cache->slots[s];
    Entry* const value = slot;
    slot = value;
  }
}

void ReleaseDirCache() {
  std::shared_ptr<DirCache> old;
  std::lock_guard lock(g_process.lock);
  g_process.cache.swap(old);
}

}  // namespace freshness
