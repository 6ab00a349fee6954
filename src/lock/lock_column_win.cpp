#include <windows.h>

#include <atomic>

#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/file_attributes.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/host_buffer.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/drive_type.h"
#include "lock/lock_column.h"
#include "plugin/host_interface.h"

namespace lockcol {
namespace {

// Files whose data is not on the volume: opening them would recall it.
constexpr uint32_t kNotLocal = attributes::kOffline | attributes::kRecallOnOpen | attributes::kRecallOnDataAccess;

int AnswerState(LockState state, const config::LockedFieldSection& texts, void* buffer, int length) {
  const text::Text& shown = state == LockState::kLocked     ? texts.Locked
                            : state == LockState::kNotFound ? texts.NotFound
                                                            : texts.Access;
  hostbuffer::CopyText8(ansi::FromText(shown), buffer, length);
  return plugin::kResultChoice;
}

// Whether the drive may be probed; `network` tells a remote drive.
bool DriveAllowed(text::TextView path, const config::LockedFieldSection& s, bool& network) {
  network = false;
  switch (freshness::DriveTypeOf(path)) {
    case freshness::kDriveRemovable:
      return s.AllowDriveRemovable;
    case freshness::kDriveRemote:
      network = true;
      return s.AllowDriveNetwork;
    case freshness::kDriveCdRom:
      return s.AllowDriveCDRom;
    default:
      return true;
  }
}

std::atomic<ProbeOpenFn> g_probeOpenForTesting{nullptr};

// Opens the file for reading with no sharing and closes it at once, so that
// another program that opens it at this instant is refused for as short a
// time as possible.
bool OpensAlone(const text::Text& longPath) {
  if (const ProbeOpenFn open = g_probeOpenForTesting.load()) return open(longPath);
  win::FileHandle h(CreateFileW(wide::W(longPath), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  return bool(h);
}

// Any failure counts as locked. Our own probe of the same path on the host's
// other thread waits for this one instead of failing.
LockState Probe(text::TextView path, const text::Text& longPath, uint64_t hash) {
  ProbeTurn turn(hash, path);
  return OpensAlone(longPath) ? LockState::kAccess : LockState::kLocked;
}

}  // namespace

int GetLockValue(text::TextView path, int flags, int length, void* buffer, const config::Settings& settings) {
  if (!settings.options.UseLockedField) return plugin::kResultFieldEmpty;
  const config::LockedFieldSection& s = settings.locked;
  bool network = false;
  if (!DriveAllowed(path, s, network)) return plugin::kResultFieldEmpty;

  // A network answer still in the table costs one hash and one slot read: it
  // is taken before the attribute query, which would go over the network.
  const bool kept = network && s.NetCacheTTLMs > 0;
  const uint64_t hash = kept ? LockPathHash(path) : 0;
  if (kept) {
    if (auto state = LookupNetTable(hash, timesource::Ticks(), uint32_t(s.NetCacheTTLMs)))
      return AnswerState(*state, s, buffer, length);
  }

  // The long-path form, so that files of 260 characters and more are found.
  const text::Text longPath = paths::LongPath(path);
  const DWORD a = GetFileAttributesW(wide::W(longPath));
  if (a == INVALID_FILE_ATTRIBUTES) return AnswerState(LockState::kNotFound, s, buffer, length);
  if (a & attributes::kDirectory) return plugin::kResultFieldEmpty;
  if (a & kNotLocal) return plugin::kResultFieldEmpty;
  if (flags & plugin::kFlagDelayIfSlow) return plugin::kResultDelayed;

  const LockState state = Probe(path, longPath, kept ? hash : LockPathHash(path));
  if (kept) StoreNetTable(hash, state, timesource::Ticks());
  return AnswerState(state, s, buffer, length);
}

void SetProbeOpenForTesting(ProbeOpenFn open) { g_probeOpenForTesting.store(open); }

}  // namespace lockcol
