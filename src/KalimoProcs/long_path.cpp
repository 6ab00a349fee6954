#include "KalimoProcs/long_path.h"

namespace paths {

text::Text LongPath(text::TextView path) {
  if (path.size() < 260) return text::Text(path);
  if (path.substr(0, 4) == u"\\\\?\\" || path.substr(0, 4) == u"\\\\.\\") return text::Text(path);
  text::Text p(path);
  for (auto& c : p)
    if (c == u'/') c = u'\\';
  if (p[1] == u':' && p[2] == u'\\') return u"\\\\?\\" + p;
  if (p[0] == u'\\' && p[1] == u'\\') return u"\\\\?\\UNC\\" + p.substr(2);
  return p;
}

text::Text StripLongPathPrefix(text::TextView path) {
  if (path.substr(0, 4) != u"\\\\?\\") return text::Text(path);
  if (path.substr(4, 4) == u"UNC\\") return u"\\\\" + text::Text(path.substr(8));
  if (path.size() >= 7 && path[5] == u':' && path[6] == u'\\') return text::Text(path.substr(4));
  return text::Text(path);
}

text::TextView LastComponent(text::TextView path) {
  size_t pos = path.find_last_of(u"\\/:");
  return pos == text::TextView::npos ? path : path.substr(pos + 1);
}

}  // namespace paths
