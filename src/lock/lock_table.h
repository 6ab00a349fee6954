#pragma once
// The lock column's network result table: 4,096 entries of (path hash, lock
// state, tick), so that redrawing a list on a network drive does not open
// every file again. The entries form 1,024 groups of four; a path is kept in
// one of the four entries of its group (the hash's low 10 bits). With one
// slot per path, about one ordinary name in seven of a 1,000-file panel
// shared its slot with another name of the same panel, and the two pushed
// each other out on every redraw, so both were opened again over the network
// each time; four ways leave room for all but rare pile-ups.
// Process-wide, in lock_table.cpp alone: InitLockTable at start-up makes it,
// DeleteLockTable at unload releases it; before and after, every call does
// nothing and lookups find nothing. All access is under one lock, taken for
// one lookup, store or clear and nothing else.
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
// has one entry; never 0, which marks an empty entry.
uint64_t LockPathHash(text::TextView path);

void InitLockTable();
void DeleteLockTable();
// Every entry empty again (the host's refresh).
void ClearNetTable();
// The state stored for `hash` when an entry of its group still holds exactly
// this hash and was written less than `lifetimeMs` before `nowTicks` (ticks
// in ms, compared unsigned).
std::optional<LockState> LookupNetTable(uint64_t hash, uint64_t nowTicks, uint32_t lifetimeMs);
// Writes the entry of the group that already holds `hash`, else an empty one,
// else the one written longest ago, judged by `nowTicks - tick` unsigned (so
// an entry stamped after `nowTicks` by the other thread counts as oldest).
// A path never takes two entries.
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
