#pragma once
// The directory result cache: a fixed-size, direct-mapped table that keeps per
// path the finished texts of the freshness columns (fields 1 and 6) and,
// optionally, of the type, type-sort and group-name columns (fields 3 to 5),
// so that redraws do not walk folder trees again.
//
// A path selects its slot by a hash of its last two components; the full path
// in the slot decides whether the slot holds it. A newer path that maps to an
// occupied slot takes it over.
//
// The lookup rules read the notification state and the settings through a
// plain CacheContext; what a store writes is decided by the value pipeline.
// All functions may be called from both host threads at once: every lookup
// and every store treats its slot as one unit. None of them throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace freshness {

using daystamp::DayStamp;
using text::Text;
using text::TextView;

// Flags bits of a slot.
inline constexpr uint8_t kCacheTypeValid = 0x01;
inline constexpr uint8_t kCacheTypeSortValid = 0x02;
inline constexpr uint8_t kCacheGroupValid = 0x04;
inline constexpr uint8_t kCacheFreshByAge = 0x08;     // FreshText stored by field 1
inline constexpr uint8_t kCacheFreshByUpdate = 0x10;  // FreshText stored by field 6
inline constexpr uint8_t kCacheStatusShown = 0x40;    // lives only CacheTTLSecForUpdatedDirs
inline constexpr uint8_t kCacheIsFolder = 0x80;

// One slot's content.
struct CacheSlot {
  Text Key;  // the full path as the host passed it
  Text TypeText;
  Text TypeSortText;
  Text GroupText;
  Text FreshText;
  DayStamp FreshTime = 0;  // 0: stale
  int8_t LastResult = 0;   // last result code answered for field 1 or 6
  uint8_t Flags = 0;
  uint8_t FreshMode = 0;  // ModeCurrent when FreshText was stored
};

// The text after the second-to-last backslash; the whole path when it holds
// fewer than two. A view into `path`.
TextView CacheKeyOf(TextView path);
// 32-bit FNV-1a over the UTF-16LE bytes of `s`: two bytes per code unit, low
// byte first. Stores and lookups both hash this way.
uint32_t Fnv1a32(TextView s);
// Slot index of `path` in a table of `slotCount` slots (0 when there is none).
uint32_t CacheBucketOf(TextView path, uint32_t slotCount);

// What a lookup or store needs to know about the moment it runs.
struct CacheContext {
  int CacheArrLength = 0;  // from the current settings: <=0 switches the cache off
  bool UseCacheForAttributes = false;
  bool DirProcessingAllowed = true;
  bool ChangeDirContext = false;
  DayStamp CurrentCacheTTL = 0;
  DayStamp CacheTTLSec = 0;
  DayStamp CacheTTLSecForUpdatedDirs = 0;
  int ModeCurrent = 1;
  DayStamp LastCallTime = 0;
  DayStamp now = 0;
};

struct CacheLookup {
  bool hit = false;
  Text text;                // the cached answer on a hit
  bool folderKnown = false;  // the slot holds this path, so isFolder is its folder bit
  bool isFolder = false;
  bool onDemand = false;       // last answer was -4 and the host paused more than 0.5 s
  bool skipFreshWork = false;  // field 1: a field-6 request handled the folder moments ago
};

// What one answered request writes into its slot. The value pipeline decides
// it; the cache only carries it out.
struct CacheWrite {
  bool isFolder = false;  // the folder bit of a slot taken over for this path
  // A hit for field 1 or 6 writes only its result code, and only while the
  // slot still holds the path (the other thread may have taken it over).
  bool resultCodeOnly = false;
  std::optional<TextView> typeText;      // field 3
  std::optional<TextView> typeSortText;  // field 4
  std::optional<TextView> groupText;     // any request that computed a group name
  struct Fresh {
    TextView text;
    uint8_t storedBy = 0;  // kCacheFreshByAge or kCacheFreshByUpdate
    bool statusShown = false;
    int mode = 1;      // ModeCurrent at the time
    DayStamp time = 0;  // when it was stored
  };
  std::optional<Fresh> fresh;
  std::optional<int8_t> lastResult;  // fields 1 and 6
};

struct DirCache;
struct DirCacheDeleter {
  void operator()(DirCache* cache) const;
};
using DirCachePtr = std::unique_ptr<DirCache, DirCacheDeleter>;

// Slots allocated at most; a larger CacheArrLength gets this many.
inline constexpr int kMaxCacheSlots = 1 << 22;

// A table of `slots` slots (capped at kMaxCacheSlots), or null for slots <= 0
// or when the memory cannot be had: the plugin then runs without the cache.
// Only the slot array is allocated here (one pointer per slot); an entry is
// allocated when a path is first stored in its slot.
DirCachePtr CreateDirCache(int slots);

// Number of slots of `cache`, 0 for null.
uint32_t DirCacheSlotCount(const DirCache* cache);

struct DirCacheMemory {
  size_t tableBytes = 0;  // the slot array and the locks
  size_t entryCount = 0;  // slots holding a path
  size_t entryBytes = 0;  // entries and the heap storage of their texts
};
// Walks every slot (taking each slot's lock): for benchmarks and diagnostics.
DirCacheMemory MeasureDirCache(const DirCache* cache);

// A null `cache` means that no table exists: every call misses or does nothing.
CacheLookup Lookup(DirCache* cache, TextView path, int field, const CacheContext& ctx) noexcept;
// Takes the slot over for `path` unless it holds it (except for a
// result-code-only write), then writes what `write` carries.
void Store(DirCache* cache, TextView path, const CacheWrite& write) noexcept;
// Marks the entries of `folderPath` and of its ancestors stale, up to but not
// including a drive root; for a UNC path up to the server name.
void InvalidateCacheUp(DirCache* cache, TextView folderPath) noexcept;

// A copy of the slot that `path` maps to, for tests and diagnostics; nullopt
// when the slot was never used.
std::optional<CacheSlot> PeekSlot(const DirCache* cache, TextView path);

// The process-wide table, made at start-up and released at unload. A request
// holds the pointer it got for its whole length, so a release (or a second
// allocation) never frees the table under a reader on the other thread.
void AllocateDirCache(int slots);
std::shared_ptr<DirCache> ProcessDirCache();
// Faults in the pages of the process table's slot array, once per table and
// only for a table of at most kWarmedTableBytes: at the host's first
// directory notification, so that the first requests of a panel do not each
// meet a page of the table for the first time. Larger tables stay lazy.
void WarmProcessDirCache();
inline constexpr size_t kWarmedTableBytes = size_t(1) << 20;
void ReleaseDirCache();

}  // namespace freshness
