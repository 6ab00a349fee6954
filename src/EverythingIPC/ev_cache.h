#pragma once
// The service's answers held for a short time: folder dates and folder sizes
// in two fixed tables addressed by a 14-bit hash of the key (no chaining: a
// slot belongs to the last key stored in it), and recent panel batches.
// Everything expires after the time to live or when the generation moves on
// (the host's refresh). Pure functions over the tables; the caller holds the
// lock that guards each table and passes the clock and the generation.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"
#include "KalimoProcs/zero_pages.h"

namespace everything {

inline constexpr size_t kEvTableSlots = 16384;
inline constexpr uint32_t kEvHashMask = 0x3FFF;
inline constexpr size_t kEvAttemptSlots = 32;
inline constexpr int kPanelKindAge = 0;
inline constexpr int kPanelKindSize = 1;

// What the tables keep of names the service sent, in UTF-16 units. A name may
// be 32,767 units long, so 16,384 slots could otherwise hold a gigabyte of
// names that a hostile service made up, until unload; ordinary paths fill a
// whole table with a fraction of this.
inline constexpr size_t kMaxTableKeyUnits = size_t(1) << 21;   // per table (4 MiB of text)
inline constexpr size_t kMaxBatchNameUnits = size_t(1) << 20;  // all size batches together (2 MiB)
// A kept batch size costs its name and this much for its map entry.
inline constexpr size_t kBatchEntryUnits = 32;
// Expired entries give their names back when a store would pass the bound,
// at most this often.
inline constexpr uint64_t kSweepIntervalMs = 1000;

struct TEvCacheEntry {
  text::Text Path;  // compared exactly, code unit by code unit
  daystamp::DayStamp Date = 0;
  int64_t Size = 0;
  bool HasDate = false;
  bool HasSize = false;
  uint64_t Tick = 0;
  uint32_t Generation = 0;
};

struct TEvPanelAttempt {
  text::Text Path;  // parent form, ends in "\"
  uint32_t Generation = 0;
  uint64_t Tick = 0;
  int32_t Passes = 0;    // age panels only
  bool Done = false;     // age panels only
  text::Text Excluded;   // age panels only
  // Size panels only: the size of every direct child in the batch's reply,
  // by the full name the service gave. Siblings can share a slot of the
  // size table, and the last one stored takes it; this keeps the others'
  // sizes for as long as the batch counts as recent, so that they cost no
  // query of their own.
  std::unordered_map<text::Text, int64_t> Sizes;
  size_t SizesUnits = 0;  // what Sizes counts against kMaxBatchNameUnits
};

// One table of kEvTableSlots slots. A slot is null until a key is first
// stored in it: the table is made at module start, inside the host's
// LoadLibrary, where 16,384 entries of texts and numbers would be 1.2 MB of
// pages written before the host may go on; a slot array of zero pages costs
// none. The entries are owned by `entries`, guarded by the table's lock.
struct EvSlotTable {
  zeropages::Array<TEvCacheEntry*> slots{kEvTableSlots};
  std::vector<std::unique_ptr<TEvCacheEntry>> entries;
  size_t keyUnits = 0;  // units of every key held, against kMaxTableKeyUnits
  bool swept = false;
  uint64_t lastSweep = 0;
};

struct EvTables {
  EvSlotTable dates;
  EvSlotTable sizes;
  std::array<std::array<TEvPanelAttempt, kEvAttemptSlots>, 2> attempts;
  size_t batchUnits = 0;  // what all size batches' Sizes count together
};

// The clock and generation a lookup or store works with.
struct EvCacheClock {
  uint64_t now = 0;          // tick count, ms
  uint32_t ttlMs = 0;        // time to live
  uint32_t generation = 0;   // EvGeneration now (lookups) or the caller's snapshot (stores)
};

// 32-bit FNV-1a over whole UTF-16 units, low 14 bits.
uint32_t EvPathHash(text::TextView key);

// A store is dropped when the table's keys would pass kMaxTableKeyUnits even
// after expired entries gave theirs back.
bool DateLookup(const EvTables& t, text::TextView key, const EvCacheClock& c, daystamp::DayStamp& date);
void DateStore(EvTables& t, text::TextView key, daystamp::DayStamp date, const EvCacheClock& c);
bool SizeLookup(const EvTables& t, text::TextView key, const EvCacheClock& c, int64_t& size);
void SizeStore(EvTables& t, text::TextView key, int64_t size, const EvCacheClock& c);

// Whether a new batch for `parent` may start; when it may, the slot is reset
// to it. False for an empty parent, a time to live of 0, no budget left, or a
// batch for the same parent and generation within the time to live. A new
// size batch also empties the size batches that expired.
bool ClaimPanelAttempt(EvTables& t, text::TextView parent, int kind, const EvCacheClock& c, uint32_t remainingMs);
TEvPanelAttempt& PanelAttemptSlot(EvTables& t, text::TextView parent, int kind);

// Keeps a direct child's size in a size batch, unless the names that all size
// batches keep would pass kMaxBatchNameUnits.
void KeepBatchSize(EvTables& t, TEvPanelAttempt& batch, text::TextView name, int64_t size);

// The size of `key` in the size batch for `parent` when that batch is recent:
// same parent and generation, within the time to live of its start.
bool PanelSizeLookup(const EvTables& t, text::TextView parent, text::TextView key, const EvCacheClock& c,
                     int64_t& size);

}  // namespace everything
