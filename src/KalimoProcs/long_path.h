#pragma once
// The long-path forms of Win32 paths: "\\?\" before a drive path and
// "\\?\UNC\" before a UNC path, so that paths of 260 characters and more reach
// the file functions.
#include "KalimoProcs/text.h"

namespace paths {

// Paths shorter than 260 characters, and ones already "\\?\" or "\\.\", come
// back unchanged; longer ones get "/" turned into "\" and the prefix that fits.
text::Text LongPath(text::TextView path);
// Removes "\\?\" from drive paths and turns "\\?\UNC\" back into "\\";
// other prefixed forms (volumes, devices) are kept.
text::Text StripLongPathPrefix(text::TextView path);

// The path that reaches exactly the item the caller named. A plain absolute
// drive or UNC path gets the "\\?\" form even when it is short, so a name
// that ends in a dot or a blank ("name.") reaches that item and not its
// namesake without the dot; a bare drive ("Z:") is its root, never the
// drive's current folder; a path the system would have to normalise first
// (relative, "/", "." or ".." parts, doubled or trailing separators) keeps
// the ordinary long-path rule.
text::Text ExactPath(text::TextView path);
// ExactPath as its pieces, for a caller that puts them together in a buffer
// of its own: the prefix, the rest of the path, and whether a separator
// follows. False when the path keeps the ordinary long-path rule (LongPath).
struct ExactParts {
  text::TextView prefix;
  text::TextView rest;
  bool trailingSeparator = false;
};
bool ExactPathParts(text::TextView path, ExactParts& parts);

// The text after the last "\", "/" or ":".
text::TextView LastComponent(text::TextView path);

}  // namespace paths
