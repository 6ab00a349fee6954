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

// The text after the last "\", "/" or ":".
text::TextView LastComponent(text::TextView path);

}  // namespace paths
