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
// The rules read the notification state and the settings through a plain
// CacheContext, so they hold no globals of their own. All functions may be
// called from both host threads at once: every lookup and every store treats
// its slot as one unit. None of them throws.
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
struct TCacheType {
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

// The facts of one answered request that the store needs.
struct CacheStoreFacts {
  TextView answer;
  int resultCode = 0;
  bool isFolder = false;
  std::optional<TextView> groupName;  // set when the request computed one
  bool fromCache = false;
  bool scanWanted = true;  // false when the lookup asked field 1 to skip its freshness work
  bool deferred = false;
  bool scanRan = false;  // a scan ran, or the drive policy skipped it
  bool scanSucceeded = false;
  int scanStatus = 0;
  bool statusShown = false;
  bool panelSortRequest = false;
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
void Store(DirCache* cache, TextView path, int field, const CacheStoreFacts& facts,
           const CacheContext& ctx) noexcept;
// Marks the entries of `folderPath` and of its ancestors stale, up to but not
// including a drive root; for a UNC path up to the server name.
void InvalidateCacheUp(DirCache* cache, TextView folderPath) noexcept;

// A copy of the slot that `path` maps to, for tests and diagnostics; nullopt
// when the slot was never used.
std::optional<TCacheType> PeekSlot(const DirCache* cache, TextView path);

// The process-wide table, made at start-up and released at unload.
void AllocateDirCache(int slots);
DirCache* ProcessDirCache();
void ReleaseDirCache();

}  // namespace freshness
