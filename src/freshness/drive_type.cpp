/*
 * Cuts the root off a path by looking at its text alone, without asking the system.
 */
#include "freshness/drive_type.h"

#include "KalimoProcs/long_path.h"

namespace freshness {

std::optional<text::Text> DriveRootOf(text::TextView path) {
  const text::Text p = paths::StripLongPathPrefix(path);
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    const size_t first = p.find(u'\\', 2);
    if (first == text::Text::npos) return std::nullopt;  // "\\server": no share
    // For "\\server\share\dir" first is 8 and second is 14, so the root is the first 15
    // characters.
    const size_t second = p.find(u'\\', first + 1);
    return second == text::Text::npos ? p + u"\\" : p.substr(0, second + 1);
  }
  if (p.size() >= 2 && p[1] == u':') return p.substr(0, 2) + u"\\";
  return std::nullopt;
}

}  // namespace freshness
