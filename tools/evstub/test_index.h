#pragma once
// A small index for the stand-in's tests: two trees with names that share
// prefixes, a folder with a blank in its name and a name beyond ASCII.
#include "index.h"

namespace evstub::testing {

inline Index SampleIndex() {
  Index index;
  auto add = [&](const char16_t* path, bool folder, int64_t size, uint64_t modified) {
    index.items.push_back(Item{path, folder ? kItemFolder : 0u, size, modified});
  };
  add(u"C:\\data", true, 0, 100);
  add(u"C:\\data\\a", true, 0, 200);
  add(u"C:\\data\\a\\x.txt", false, 10, 300);
  add(u"C:\\data\\a\\deep", true, 0, 150);
  add(u"C:\\data\\a\\deep\\y.bin", false, 5, 500);
  add(u"C:\\data\\ab", true, 0, 120);
  add(u"C:\\data\\ab\\x.txt", false, 7, 50);
  add(u"C:\\data\\my dir", true, 0, 90);
  add(u"C:\\data\\my dir\\\u00C4rger.txt", false, 3, 400);
  add(u"C:\\data\\top.txt", false, 1, 60);
  add(u"C:\\other\\a", true, 0, 10);
  SumFolderSizes(index);
  return index;
}

}  // namespace evstub::testing
