/*
 * Decides whether the search service can be used and turns paths into the forms used as keys.
 * Readiness goes from the window lookup through three version messages to the database state,
 * stopping at the first failed check, with all the messages under one deadline. The folder size
 * check is a separate question to the same window. The path functions build on each other: the
 * canonical form starts from the cache key and falls back to it.
 */
#include <string>

#include "EverythingIPC/ev_log.h"
#include "EverythingIPC/ev_services.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/time_source.h"

namespace everything {
namespace {

constexpr uint64_t kStatusMajor = 0;
constexpr uint64_t kStatusMinor = 1;
constexpr uint64_t kStatusRevision = 2;
constexpr uint64_t kStatusDbLoaded = 401;
constexpr uint64_t kStatusIndexed = 411;
constexpr int64_t kIndexedFolderSize = 2;

std::string ReadyLine(uint64_t window, int32_t major, int32_t minor, int32_t revision, const char* db) {
  return "EverythingReady: hwnd=0x" + Hex16(window) + " version=" + std::to_string(major) + "." +
         std::to_string(minor) + "." + std::to_string(revision) + " db=" + db;
}

}  // namespace

bool VersionSupported(int32_t major, int32_t minor, int32_t revision) {
  if (major != 1) return major > 1;
  if (minor != 4) return minor > 4;
  return revision >= 1;
}

bool EverythingReady() { return EverythingReady(EvFindService()); }

bool EverythingReady(const EvServiceWindow& service) {
  EvDeadlineScope restore;
  // Zero means no deadline is running, so a direct call starts its own budget; a caller's deadline
  // is kept, so these messages cannot extend it.
  if (EvDeadline() == 0) EvDeadline() = timesource::Ticks() + TimeoutMs();
  if (service.window == 0) {
    EvLog("EverythingReady: IPC window not found");
    return false;
  }
  const int32_t major = int32_t(EvSend(service.window, kMsgServiceStatus, kStatusMajor, 0));
  const int32_t minor = int32_t(EvSend(service.window, kMsgServiceStatus, kStatusMinor, 0));
  const int32_t revision = int32_t(EvSend(service.window, kMsgServiceStatus, kStatusRevision, 0));
  if (!VersionSupported(major, minor, revision)) return false;
  const bool loaded = EvSend(service.window, kMsgServiceStatus, kStatusDbLoaded, 0) != 0;
  if (EvLogEnabled()) EvLog(ReadyLine(service.window, major, minor, revision, loaded ? "loaded" : "not-loaded"));
  return loaded;
}

bool EvFolderSizeIndexed() {
  const EvServiceWindow service = EvFindService();
  // The window test comes first so that no message is sent to handle 0.
  const bool indexed =
      service.window != 0 && EvSend(service.window, kMsgServiceStatus, kStatusIndexed, kIndexedFolderSize) != 0;
  EvLog(indexed ? "EvFolderSizeIndexed=True" : "EvFolderSizeIndexed=False");
  return indexed;
}

text::Text EvCacheKey(text::TextView path) {
  text::Text key = paths::StripLongPathPrefix(path);
  for (char16_t& c : key)
    if (c == u'/') c = u'\\';
  return key;
}

// An empty path returns before any system call. If no final path is found, or stripping leaves
// nothing, the result is the plain key, so a nonempty key never becomes empty here.
text::Text EvCanonicalPath(text::TextView path) {
  text::Text key = EvCacheKey(path);
  if (key.empty()) return key;
  // The exact form: "a " or "a." must not open its namesake "a".
  text::Text final = System().finalPath(paths::ExactPath(key));
  if (final.empty()) return key;
  text::Text plain = paths::StripLongPathPrefix(final);
  return plain.empty() ? key : plain;
}

}  // namespace everything
