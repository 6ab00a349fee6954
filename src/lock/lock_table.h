#pragma once
// The lock column's network result table: 4,096 slots of (path hash, lock
// state, tick), so that redrawing a list on a network drive does not open
// every file again. Process-wide, in lock_table.cpp alone: InitLockTable at
// start-up makes it, DeleteLockTable at unload releases it; before and after,
// every call does nothing and lookups find nothing. All access is under one
// lock, taken for one lookup, store or clear and nothing else.
#include <cstdint>
#include <optional>

#include "KalimoProcs/text.h"

namespace lockcol {

enum class LockState : uint8_t {
  kAccess = 1,    // opening the file alone succeeded
  kLocked = 2,    // it failed
  kNotFound = 3,  // its attributes could not be read
};

// FNV-1a over the UTF-16 code units with the 64-bit constants, A-Z taken as
// a-z (other characters as they are), so that one path in two letter cases
// has one slot; never 0, which marks an empty slot.
uint64_t LockPathHash(text::TextView path);

void InitLockTable();
void DeleteLockTable();
// Every slot empty again (the host's refresh).
void ClearNetTable();
// The state stored for `hash` when its slot still holds it and was written
// less than `lifetimeMs` before `nowTicks` (ticks in ms, compared unsigned).
std::optional<LockState> LookupNetTable(uint64_t hash, uint64_t nowTicks, uint32_t lifetimeMs);
// A newer path in the same slot (hash & 0xFFF) simply replaces the older one.
void StoreNetTable(uint64_t hash, LockState state, uint64_t nowTicks);

// The plugin's own probes of one path take turns: the host's two threads
// asking the same file at one instant would otherwise refuse each other's
// open and show a free file as locked. Only the path makes a probe wait: a
// slow open of one file (over the network) never holds up another file's
// probe, so the host's window thread waits for nothing but its own file.
// Paths are the same when they are equal with A-Z taken as a-z, as for
// LockPathHash. A turn lives on the prober's stack, held for the open and
// close alone.
struct ProbeTurn {
  ProbeTurn(uint64_t pathHash, text::TextView path);  // waits while a probe of the path runs
  ~ProbeTurn();
  ProbeTurn(const ProbeTurn&) = delete;
  ProbeTurn& operator=(const ProbeTurn&) = delete;

  uint64_t hash;
  text::TextView path;
  ProbeTurn* next = nullptr;  // the other probes under way
};

}  // namespace lockcol
