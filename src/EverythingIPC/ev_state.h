#pragma once
// The client's process-wide state, in one place. The locks, tables and the
// reply buffer live in one EvState made at module start; every operation
// holds a shared_ptr to it for its whole run, so module end only drops the
// module's own reference and the last operation to leave frees it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "EverythingIPC/ev_cache.h"
#include "EverythingIPC/ev_system.h"
#include "KalimoProcs/text.h"

namespace everything {

inline constexpr int32_t kMaxLogLines = 500;

struct EvState {
  // EvBusyLock: held by whoever talks to the service; guards the reply, the
  // date table, the panel attempts and the size back-off. Re-entrant like a
  // critical section: a nested call reached through message dispatch during
  // a wait passes it (and then fails at the reply class).
  std::recursive_mutex busyLock;
  // EvSizeLock: guards the size table; may be taken while busyLock is held,
  // never the other way round.
  std::mutex sizeLock;
  // EvLogLock: only ever tried.
  std::mutex logLock;
  int32_t logLines = 0;  // under logLock; lines attempted since module start

  // The service windows last refused, by lookup (the class asked first, the
  // fallback), so that each refusal is logged once.
  std::array<std::atomic<uint64_t>, 2> refusedWindows{};

  EvReplyBuffer reply;             // EvReply / EvReplyReceived
  uint64_t sizeBackoffUntil = 0;   // EvSizeBackoffUntil
  EvTables tables;
};

// Null before module start and after module end (EvInitialized clear).
std::shared_ptr<EvState> CurrentState();
bool Initialized();

bool Unloading();
uint32_t Generation();
uint32_t TimeoutMs();
uint32_t CacheTtlMs();
text::Text InstanceName();
bool LogSwitch();
void SetLogSwitch(bool on);

// The clock of a lookup (the current generation) and of a store (the
// generation the operation took when it started).
EvCacheClock LookupClock();
EvCacheClock StoreClock(uint32_t generation);

}  // namespace everything
