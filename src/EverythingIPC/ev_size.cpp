// Folder sizes: the cache, the quick path of the host's window thread and the
// full path with its panel batch over the folder's siblings.
#include <algorithm>
#include <string>

#include "EverythingIPC/ev_client.h"
#include "EverythingIPC/ev_log.h"
#include "EverythingIPC/ev_services.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/time_source.h"

namespace everything {
namespace {

constexpr uint32_t kQuickBudgetMs = 50;
constexpr uint64_t kQuickBackoffMs = 1000;

void LogWithPath(const char* what, text::TextView path) {
  if (EvLogEnabled()) EvLog(what + ansi::FromText(path));
}

// A drive-letter path below the root: "X:\" and more.
bool BelowDriveRoot(const text::Text& key) { return key.size() > 3 && key[1] == u':' && key[2] == u'\\'; }

}  // namespace

bool CachedSize(EvState& state, text::TextView key, int64_t& size) {
  std::unique_lock lock(state.sizeLock, std::try_to_lock);
  if (!lock) return false;
  return SizeLookup(state.tables, key, LookupClock(), size);
}

void StoreSize(EvState& state, text::TextView key, int64_t size, uint32_t generation, bool wait) {
  std::unique_lock lock(state.sizeLock, std::defer_lock);
  if (wait)
    lock.lock();
  else if (!lock.try_lock())
    return;
  SizeStore(state.tables, key, size, StoreClock(generation));
}

bool EvCachedFolderSize(text::TextView path, int64_t& size) {
  size = 0;
  if (Unloading() || !Initialized()) return false;
  try {
    std::shared_ptr<EvState> state = CurrentState();
    if (!state) return false;
    int64_t found = 0;
    if (!CachedSize(*state, EvCacheKey(path), found)) return false;
    size = found;
    return true;
  } catch (...) {
    return false;
  }
}

bool EvQueryFolderSize(EvState& state, text::TextView path, bool sentOnly, int64_t& size) {
  size = 0;
  EvQuerySpec query;
  if (!FolderSizeQuery(path, query) || !EvQuery(state, query, sentOnly)) return false;
  const uint32_t count = ReplyCount(state.reply.bytes);
  if (count > kFolderSizeMaxResults) return false;
  // The folder spelt exactly as asked wins; else the first one that differs
  // only in letter case (the same folder on a case-insensitive disk). On a
  // case-sensitive folder "A" and "a" are two folders, and the service may
  // list the other one first.
  bool found = false;
  int64_t value = 0;
  EvItem item;
  for (uint32_t i = 0; i < count; ++i) {
    if (EvRemainingMs() == 0) return false;  // this may run on the host's window thread
    if (!EvReplyItem(state.reply.bytes, i, item) || !(item.flags & kItemFolder)) continue;
    if (item.name == path) {
      found = true;
      value = item.value;
      break;
    }
    if (!found && SameIgnoringCase(item.name, path)) {
      found = true;
      value = item.value;
    }
  }
  if (!found || value < 0) return false;
  size = value;
  return true;
}

void EvSizePanel(EvState& state, text::TextView parent, text::TextView aliasParent, uint32_t generation) {
  if (!ClaimPanelAttempt(state.tables, parent, kPanelKindSize, StoreClock(generation), EvRemainingMs())) return;
  EvQuerySpec query;
  if (!SizePanelQuery(parent, query) || !EvQueryHalfBudget(state, query)) return;
  const std::span<const uint8_t> reply = state.reply.bytes;
  const uint32_t count = ReplyCount(reply);
  if (count > kPanelMaxResults) return;
  const bool alias = !aliasParent.empty() && aliasParent != parent;
  TEvPanelAttempt& batch = PanelAttemptSlot(state.tables, parent, kPanelKindSize);
  EvItem item;
  for (uint32_t i = 0; i < count; ++i) {
    if (Generation() != generation || EvRemainingMs() == 0) break;
    if (!EvReplyItem(reply, i, item) || item.value < 0 || !(item.flags & kItemFolder)) continue;
    const text::TextView rest = RemainderUnder(item.name, parent);
    if (rest.empty() || rest.find(u'\\') != text::TextView::npos) continue;  // only direct children
    StoreSize(state, item.name, item.value, generation, true);
    KeepBatchSize(state.tables, batch, item.name, item.value);
    if (alias) StoreSize(state, text::Text(aliasParent) + text::Text(rest), item.value, generation, true);
  }
  if (EvLogEnabled())
    EvLog("ESize panel: " + std::to_string(count) + "/" + std::to_string(ReplyTotal(reply)) +
          " items path=" + ansi::FromText(parent));
}

bool EvFolderSize(text::TextView path, int64_t& size) {
  size = 0;
  EvDeadlineScope restore;
  try {
    EvDeadline() = EvOwnDeadline();
    const uint32_t generation = Generation();
    LogWithPath("EvFolderSize: request=", path);
    std::shared_ptr<EvState> state = CurrentState();
    if (!state) return false;
    const text::Text canonical = EvCanonicalPath(path);  // file-system work before any lock
    if (!EvAcquireBusyLock(*state)) return false;
    std::unique_lock busy(state->busyLock, std::adopt_lock);
    const text::Text key = EvCacheKey(path);

    int64_t found = 0;
    auto answer = [&] {
      if (key != canonical) StoreSize(*state, key, found, generation, true);
      size = found;
      return true;
    };
    if (CachedSize(*state, canonical, found)) return answer();
    if (!EverythingReady() || !EvFolderSizeIndexed()) return false;

    // Sibling sizes are also kept under the host's path form, but only when
    // that parent names the same folder as the canonical one.
    const text::Text parent = ParentForm(canonical);
    text::Text aliasParent = ParentForm(key);
    if (!SameIgnoringCase(parent, aliasParent) &&
        !SameIgnoringCase(parent, WithTrailingBackslash(EvCanonicalPath(DirectoryPart(key)))))
      aliasParent.clear();
    EvSizePanel(*state, parent, aliasParent, generation);
    if (CachedSize(*state, canonical, found)) return answer();
    // A sibling stored after this folder may have taken its slot: the
    // batch still holds its size.
    if (PanelSizeLookup(state->tables, parent, canonical, LookupClock(), found)) {
      StoreSize(*state, canonical, found, generation, true);
      return answer();
    }

    if (!EvQueryFolderSize(*state, canonical, false, found)) {
      LogWithPath("EvFolderSize: Query2 failed; canonical=", canonical);
      return false;
    }
    StoreSize(*state, canonical, found, generation, true);
    if (EvLogEnabled())
      EvLog("EvFolderSize: success bytes=" + std::to_string(found) + " canonical=" + ansi::FromText(canonical));
    return answer();
  } catch (...) {
    size = 0;
    return false;
  }
}

bool EvFolderSizeQuick(text::TextView path, int64_t& size) {
  size = 0;
  // Refused inside another operation of this thread: it would stretch that
  // operation's budget, and the reply class is in use.
  if (Unloading() || !Initialized() || EvDeadline() != 0) return false;
  try {
    std::shared_ptr<EvState> state = CurrentState();
    if (!state) return false;
    const text::Text key = EvCacheKey(path);
    if (!BelowDriveRoot(key) || System().driveType(text::TextView(key).substr(0, 3)) != kDriveFixed) return false;
    std::unique_lock busy(state->busyLock, std::try_to_lock);
    if (!busy) return false;  // the window thread never waits for another thread's query
    if (timesource::Ticks() < state->sizeBackoffUntil) return false;
    int64_t found = 0;
    if (CachedSize(*state, key, found)) {
      size = found;
      return true;
    }

    EvDeadline() = timesource::Ticks() + std::min(TimeoutMs(), kQuickBudgetMs);
    const uint32_t generation = Generation();
    EvTimedOut() = false;
    struct Leave {
      EvState& state;
      ~Leave() {
        const uint64_t now = timesource::Ticks();
        if (EvTimedOut() || now >= EvDeadline()) state.sizeBackoffUntil = now + kQuickBackoffMs;
        EvDeadline() = 0;
      }
    } leave{*state};

    const bool ok = EvFolderSizeIndexed() && EvQueryFolderSize(*state, key, true, found) && EvRemainingMs() > 0 &&
                    Generation() == generation;
    if (!ok) return false;
    StoreSize(*state, key, found, generation, false);
    size = found;
    return true;
  } catch (...) {
    EvDeadline() = 0;
    size = 0;
    return false;
  }
}

}  // namespace everything
