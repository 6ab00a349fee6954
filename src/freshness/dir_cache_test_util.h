#pragma once
// The moments a cache test runs in, for the cache's own tests and for those of
// the pipeline's store decisions.
#include "freshness/dir_cache.h"

namespace freshness::testutil {

inline constexpr DayStamp kNow = 45000.5;
inline constexpr DayStamp kSec = daystamp::kSecond;

// The browsing context after a directory notification with default settings.
inline CacheContext Browsing() {
  CacheContext c;
  c.CacheArrLength = 65535;
  c.UseCacheForAttributes = true;
  c.DirProcessingAllowed = true;
  c.ChangeDirContext = true;
  c.CurrentCacheTTL = 600 * kSec;
  c.CacheTTLSec = 600 * kSec;
  c.CacheTTLSecForUpdatedDirs = 5 * kSec;
  c.ModeCurrent = 1;
  c.LastCallTime = kNow;
  c.now = kNow;
  return c;
}

// The refresh context: freshness texts live two seconds.
inline CacheContext Refresh() {
  CacheContext c = Browsing();
  c.ChangeDirContext = false;
  c.CurrentCacheTTL = 2 * kSec;
  return c;
}

}  // namespace freshness::testutil
