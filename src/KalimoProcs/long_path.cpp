/*
 * Rewrites paths by their text alone, without asking the file system. LongPath goes by length and
 * ExactPathParts by shape; ExactPath joins the parts it gets and hands the shapes that are refused
 * to LongPath, so a short relative path comes back unchanged.
 */
#include "KalimoProcs/long_path.h"

namespace paths {
namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Every part after the root is a plain name: not empty, not "." or "..".
bool PlainParts(text::TextView rest) {
  size_t start = 0;
  // The <= lets a path that ends in a backslash yield one more, empty part, so that a trailing
  // separator is refused; an empty rest is refused the same way.
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == text::TextView::npos) end = rest.size();
    text::TextView part = rest.substr(start, end - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

text::Text LongPath(text::TextView path) {
  if (path.size() < 260) return text::Text(path);
  if (path.substr(0, 4) == u"\\\\?\\" || path.substr(0, 4) == u"\\\\.\\") return text::Text(path);
  text::Text p(path);
  for (auto& c : p)
    if (c == u'/') c = u'\\';
  // At least 260 characters are left here, so the fixed indexes exist.
  if (p[1] == u':' && p[2] == u'\\') return u"\\\\?\\" + p;
  if (p[0] == u'\\' && p[1] == u'\\') return u"\\\\?\\UNC\\" + p.substr(2);
  return p;
}

text::Text StripLongPathPrefix(text::TextView path) {
  if (path.substr(0, 4) != u"\\\\?\\") return text::Text(path);
  if (path.substr(4, 4) == u"UNC\\") return u"\\\\" + text::Text(path.substr(8));
  // Without a backslash after the colon the prefix stays, since a bare C: would mean the drive's
  // current folder.
  if (path.size() >= 7 && path[5] == u':' && path[6] == u'\\') return text::Text(path.substr(4));
  return text::Text(path);
}

// The parts are views, so the text behind path must outlive them. When the result is false, parts
// is left as it was.
bool ExactPathParts(text::TextView path, ExactParts& parts) {
  if (path.substr(0, 4) == u"\\\\?\\" || path.substr(0, 4) == u"\\\\.\\") {
    parts = {text::TextView(), path, false};
    return true;
  }
  if (path.find(u'/') != text::TextView::npos) return false;
  if (path.size() == 2 && IsDriveLetter(path[0]) && path[1] == u':') {
    parts = {u"\\\\?\\", path, true};
    return true;
  }
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && path[2] == u'\\') {
    if (path.size() != 3 && !PlainParts(path.substr(3))) return false;
    parts = {u"\\\\?\\", path, false};
    return true;
  }
  if (path.size() > 2 && path[0] == u'\\' && path[1] == u'\\') {
    // \\server\share\...: at least a server and a share.
    text::TextView rest = path.substr(2);
    if (rest.find(u'\\') == text::TextView::npos || !PlainParts(rest)) return false;
    parts = {u"\\\\?\\UNC\\", rest, false};
    return true;
  }
  return false;
}

text::Text ExactPath(text::TextView path) {
  ExactParts parts;
  if (!ExactPathParts(path, parts)) return LongPath(path);
  text::Text out;
  out.reserve(parts.prefix.size() + parts.rest.size() + 1);
  out.append(parts.prefix).append(parts.rest);
  if (parts.trailingSeparator) out += u'\\';
  return out;
}

text::TextView LastComponent(text::TextView path) {
  size_t pos = path.find_last_of(u"\\/:");
  return pos == text::TextView::npos ? path : path.substr(pos + 1);
}

}  // namespace paths
